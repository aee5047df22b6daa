// Uninstall's listing taken in bulk against the same list read line by
// line, stopped where the rewrite's writes fail: a file size limit makes a
// write of the new list fall short at a chosen byte, as a full disk does,
// and the signal that the kernel sends then may be a break or a stop. Both
// ways must have shown the same lines when the runtime error or "^C" comes,
// and leave the old list whole.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/resource.h>

#include "listing_compare.h"
#include "runtime/host.h"
#include "runtime/interrupts.h"
#include "runtime/text_file_system.h"

namespace {

rlim_t Limit = RLIM_INFINITY;
rlimit Before{};

// What the kernel's signal for a write past the limit brings about.
enum class AtTheLimit { Nothing, Break, Stop };
AtTheLimit Brings = AtTheLimit::Nothing;

void OnFileTooLarge(int)
{
    if (Brings == AtTheLimit::Break) BreakRequested = 1;
    if (Brings == AtTheLimit::Stop) TerminationSignal = SIGTERM;
}

void LimitFileSize(bool on)
{
    if (on) {
        getrlimit(RLIMIT_FSIZE, &Before);
        struct sigaction action{};
        action.sa_handler = Brings == AtTheLimit::Nothing ? SIG_IGN : OnFileTooLarge;
        sigaction(SIGXFSZ, &action, nullptr);
        rlimit limit = Before;
        limit.rlim_cur = Limit;
        setrlimit(RLIMIT_FSIZE, &limit);
    } else {
        setrlimit(RLIMIT_FSIZE, &Before);
        signal(SIGXFSZ, SIG_DFL);
    }
}

struct BulkListingFaults : ::testing::Test {
    LordFolder Lord;
    ScriptedSession Session;
    void SetUp() override { UseScriptedSession(&Session); }
    void TearDown() override { UseScriptedSession(nullptr); }
};

// Plain entries after `start`, which makes the new list's bytes stand
// elsewhere than the old one's: its windows then end elsewhere too.
std::string PlainList(std::string start, std::size_t size)
{
    std::mt19937 random(17);
    std::string list = std::move(start);
    for (int number = 1; list.size() < size; ++number) {
        list += PlainEntry(random, number);
        // A line now and then that the bulk path leaves to the other one.
        if (number % 997 == 0) list += "C:\\TAB.EXE\r\n`2a\ttab\r\n";
    }
    return list;
}

TEST_F(BulkListingFaults, AWriteThatFallsShortStopsBothWaysAfterTheSameLines)
{
    std::string posixLines;
    for (int i = 0; i < 300; ++i) posixLines += "C:\\POSIX.EXE\n`2a line ending in LF alone\n";
    const std::string starts[] = {"", "C:\\BBS\\ZORLA\\ZORLA.EXE *\r\n`5Zorla's Bistro`2\r\n", posixLines};
    for (const std::string& first : starts) {
    const std::string list = PlainList(first, 5 * ReadWindow);
    // The new list's last byte: as long as the old one, or not.
    const std::size_t written = RunListing(Lord, list, Operation::Listing, ListReading::LineByLine, Start::AtTheBottom).List.size();
    const rlim_t limits[] = {0, 1, WriteWindow - 1, WriteWindow, WriteWindow + 1, 3 * WriteWindow + 12345, written - 1};
    for (AtTheLimit brings : {AtTheLimit::Nothing, AtTheLimit::Break, AtTheLimit::Stop})
        for (rlim_t limit : limits)
            for (Start start : {Start::BelowTheBanner, Start::AtTheBottom}) {
                const std::string what = "limit " + std::to_string(limit) + ", " +
                                         (brings == AtTheLimit::Nothing ? "failure" : brings == AtTheLimit::Break ? "break" : "stop") +
                                         ", list starting with " + std::to_string(first.size()) + " bytes";
                Limit = limit;
                Brings = brings;
                const ListingOutcome lineByLine = RunListing(Lord, list, Operation::Listing, ListReading::LineByLine, start, LimitFileSize);
                const ListingOutcome inBulk = RunListing(Lord, list, Operation::Listing, ListReading::InBulk, start, LimitFileSize);
                EXPECT_NE(lineByLine.ExitCode, -1) << what << ": the rewrite did not stop";
                EXPECT_EQ(inBulk.ExitCode, lineByLine.ExitCode) << what;
                EXPECT_EQ(ScreenDifference(lineByLine.Screen.Before, inBulk.Screen.Before), "") << what;
                EXPECT_EQ(ScreenDifference(lineByLine.Screen.After, inBulk.Screen.After), "") << what << ", after the probe";
                EXPECT_EQ(inBulk.EntryNumber, lineByLine.EntryNumber) << what;
                EXPECT_TRUE(inBulk.List == list) << what << ": the old list is not whole";
                EXPECT_FALSE(inBulk.TemporaryLeft) << what;
            }
    }
}

}  // namespace
