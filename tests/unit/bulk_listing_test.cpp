// Install's scan and Uninstall's listing taken in bulk against the same
// lists read line by line, in a temporary LORD folder: hostile lists must
// leave every cell, the cursor, the colours, what the writer carries, the
// result and the rewritten list exactly as the line-by-line path leaves them,
// the scan also with the list read ahead on a thread of its own; and on the
// windows of each list, every width of the pass finds what the byte rule
// finds.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "listing_compare.h"
#include "pass_compare.h"
#include "runtime/host.h"
#include "runtime/text_file_system.h"
#ifndef _WIN32
#include <sched.h>

#include "runtime/posix/read_ahead.h"
#endif

namespace {

constexpr std::size_t Window = ReadWindow;

struct BulkListingTest : ::testing::Test {
    LordFolder Lord;
    ScriptedSession Session;
    void SetUp() override { UseScriptedSession(&Session); }
    void TearDown() override { UseScriptedSession(nullptr); }

    void ExpectSameBothWays(const std::string& list, const std::string& name)
    {
        for (PlainFor use : {PlainFor::Scan, PlainFor::Listing})
            EXPECT_EQ(WiderPassesDifferOnTheWindowsOf(list, use), "") << name;
        for (Operation operation : {Operation::Scan, Operation::Listing})
            for (Start start : {Start::BelowTheBanner, Start::AtTheBottom, Start::BlueAtTheBottom}) {
                const std::string what = name + (operation == Operation::Scan ? ", scan" : ", listing") + ", start " +
                                         std::to_string(static_cast<int>(start));
                const ListingOutcome lineByLine = RunListing(Lord, list, operation, ListReading::LineByLine, start);
                const ListingOutcome inBulk = RunListing(Lord, list, operation, ListReading::InBulk, start);
                EXPECT_EQ(ScreenDifference(lineByLine.Screen.Before, inBulk.Screen.Before), "") << what;
                EXPECT_EQ(ScreenDifference(lineByLine.Screen.After, inBulk.Screen.After), "") << what << ", after the probe";
                EXPECT_EQ(inBulk.Result, lineByLine.Result) << what;
                EXPECT_EQ(inBulk.ExitCode, lineByLine.ExitCode) << what;
                EXPECT_EQ(inBulk.EntryNumber, lineByLine.EntryNumber) << what;
                EXPECT_EQ(inBulk.ListLine, lineByLine.ListLine) << what;
                EXPECT_TRUE(inBulk.List == lineByLine.List) << what << ": the lists differ";
                EXPECT_EQ(inBulk.TemporaryLeft, lineByLine.TemporaryLeft) << what;
#ifndef _WIN32
                if (operation == Operation::Scan) ExpectSameReadAhead(list, start, lineByLine, what);
#endif
            }
    }

#ifndef _WIN32
    // The scan of a list of any size with its windows read ahead, as a large
    // list is read.
    void ExpectSameReadAhead(const std::string& list, Start start, const ListingOutcome& lineByLine, const std::string& what)
    {
        struct AheadOfAnySize {
            long long Usual = ReadAheadFrom();
            AheadOfAnySize() { SetReadAheadFrom(0); }
            ~AheadOfAnySize() { SetReadAheadFrom(Usual); }
        };
        const unsigned threads = ReadAheadsStarted();
        ListingOutcome ahead;
        {
            AheadOfAnySize any;
            ahead = RunListing(Lord, list, Operation::Scan, ListReading::InBulk, start);
        }
        cpu_set_t allowed;
        if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) >= 2) {
            EXPECT_EQ(ReadAheadsStarted(), threads + 1) << what << ": the list was not read ahead";
        }
        EXPECT_EQ(ScreenDifference(lineByLine.Screen.Before, ahead.Screen.Before), "") << what << ", read ahead";
        EXPECT_EQ(ScreenDifference(lineByLine.Screen.After, ahead.Screen.After), "") << what << ", read ahead, after the probe";
        EXPECT_EQ(ahead.Result, lineByLine.Result) << what << ", read ahead";
        EXPECT_EQ(ahead.ExitCode, lineByLine.ExitCode) << what << ", read ahead";
        EXPECT_EQ(ahead.EntryNumber, lineByLine.EntryNumber) << what << ", read ahead";
        EXPECT_EQ(ahead.ListLine, lineByLine.ListLine) << what << ", read ahead";
    }
#endif
};

// Plain entries of at least `size` bytes, from entry `number` on.
std::string PlainEntriesTo(std::mt19937& random, std::size_t size, int& number)
{
    std::string list;
    while (list.size() < size) list += PlainEntry(random, number++);
    return list;
}

// `start`, then plain lines that end exactly `before` bytes before the
// window edge at `edge`: the bytes put there then stand across it.
std::string PlainLinesEndingBefore(std::mt19937& random, std::string start, std::size_t edge, std::size_t before, int& number)
{
    std::string list = std::move(start);
    list += PlainEntriesTo(random, edge - before - 200 - list.size(), number);
    std::size_t room = edge - before - list.size();
    for (; room > 62; room -= 60) list += "`2" + std::string(56, 'p') + "\r\n";
    list += std::string(room - 2, 'q') + "\r\n";
    return list;
}

const char* const LineEnds[] = {"\r\n", "\n", "\r"};

void Headless(bool on) { UseHeadlessRuntime(on); }

// A command from a script copies in bulk what it takes as it stands, shows
// none of it, and leaves the line-by-line path the rest: the same list, the
// same result.
TEST_F(BulkListingTest, ACommandFromAScriptCopiesAsTheLineByLinePath)
{
    std::mt19937 random(2024);
    std::vector<std::pair<std::string, std::string>> lists;
    int number = 1;
    lists.push_back({"plain entries", PlainEntriesTo(random, 5 * Window + 777, number)});
    for (int round = 0; round < 8; ++round) {
        std::string list;
        while (list.size() < 3 * Window) {
            list += PlainEntriesTo(random, random() % 9000, number);
            for (int hostile = random() % 4; hostile >= 0; --hostile)
                list += HostileLine(random, random() % 601, round % 2 == 0) + LineEnds[random() % 3];
            if (random() % 5 == 0) list += "C:\\BBS\\ZORLA\\ZORLA.EXE *\r\n`5Zorla's Bistro`2\r\n";
            if (random() % 9 == 0) list += std::string(70000 + random() % 70000, 'w') + LineEnds[random() % 3];
        }
        lists.push_back({"hostile round " + std::to_string(round), list});
    }
    for (std::size_t before : {std::size_t{0}, std::size_t{1}, std::size_t{2}})
        for (const char* across : {"ab\r\n", "a\r\n\nb\r\n", "aZ\r\n", "a\rb\r\n", "\x1a\r\n"})
            lists.push_back({std::string("across the edge: ") + across,
                             PlainLinesEndingBefore(random, "", Window, before, number) + across + PlainEntriesTo(random, Window, number)});
    lists.push_back({"an empty list", ""});
    lists.push_back({"no line end at the end", "C:\\A.EXE\r\n`2A"});
    for (const auto& [name, list] : lists) {
        for (PlainFor use : {PlainFor::Scan, PlainFor::Listing})
            EXPECT_EQ(WiderPassesDifferOnTheWindowsOf(list, use), "") << name;
        const ListingOutcome lineByLine = RunListing(Lord, list, Operation::Listing, ListReading::LineByLine, Start::AtTheBottom);
        const ListingOutcome copied = RunListing(Lord, list, Operation::Listing, ListReading::InBulk, Start::AtTheBottom, Headless);
        EXPECT_EQ(copied.Result, lineByLine.Result) << name;
        EXPECT_EQ(copied.ExitCode, lineByLine.ExitCode) << name;
        EXPECT_EQ(copied.EntryNumber, lineByLine.EntryNumber) << name;
        EXPECT_TRUE(copied.List == lineByLine.List) << name << ": the lists differ";
        EXPECT_EQ(copied.TemporaryLeft, lineByLine.TemporaryLeft) << name;
    }
}

TEST_F(BulkListingTest, PlainListsOfManyWindows)
{
    std::mt19937 random(1);
    int number = 1;
    ExpectSameBothWays(PlainEntriesTo(random, 5 * Window + 777, number), "plain entries");
    // Numbers past 32767 show as the 16-bit count does, negative.
    number = 1;
    ExpectSameBothWays(PlainEntriesTo(random, 34000 * 60, number), "entries numbered past 32767");
    ExpectSameBothWays("", "an empty list");
    ExpectSameBothWays("C:\\A.EXE\r\n`2A", "no line end at the end");
    ExpectSameBothWays("C:\\A.EXE\r\n`2A\r", "a carriage return at the very end");
}

TEST_F(BulkListingTest, HostileLinesAmongPlainRuns)
{
    std::mt19937 random(1986);
    for (int round = 0; round < 6; ++round) {
        std::string list;
        int number = 1;
        while (list.size() < 3 * Window) {
            list += PlainEntriesTo(random, random() % 9000, number);
            for (int hostile = random() % 4; hostile >= 0; --hostile)
                list += HostileLine(random, random() % 601, false) + LineEnds[random() % 3];
        }
        ExpectSameBothWays(list, "hostile round " + std::to_string(round));
    }
}

TEST_F(BulkListingTest, LinesOfEveryLengthWithEveryLineEnd)
{
    std::mt19937 random(7);
    std::string list;
    int number = 1;
    for (std::size_t length = 0; length <= 600; ++length) {
        list += "C:\\X.EXE" + std::string(LineEnds[length % 3]);
        std::string text = "`2" + std::string(length, static_cast<char>('a' + length % 25));
        text.resize(length);
        list += text + LineEnds[(length / 3) % 3];
        if (length % 50 == 0) list += PlainEntriesTo(random, 3000, number);
    }
    ExpectSameBothWays(list, "lengths 0 to 600");
}

TEST_F(BulkListingTest, LinesNearTheLongestThatOnlyScrollsAmongTheLastShown)
{
    // Whether a line wraps depends on its number's width too: numbers of 1
    // to 5 digits, the line among the last rows shown or just before them.
    std::mt19937 random(9);
    struct Shape {
        int Entries;
        std::vector<std::size_t> Lengths;
    };
    const Shape shapes[] = {{5, {60, 64, 68, 72, 76, 80, 84}}, {95, {64, 68, 72, 80}}, {9995, {64, 68, 72, 80}}, {33000, {68, 72}}};
    for (const Shape& shape : shapes)
        for (std::size_t length : shape.Lengths)
            for (int after : {0, 1, 23, 24, 30}) {
                const int entries = shape.Entries;
                int number = 1;
                std::string list = PlainEntriesTo(random, static_cast<std::size_t>(entries) * 55, number);
                list += "C:\\LONG.EXE\r\n" + std::string(length, 'w') + "\r\n";
                for (int i = 0; i < after; ++i) list += PlainEntry(random, number++);
                ExpectSameBothWays(list, "a line of " + std::to_string(length) + " after about " + std::to_string(entries) +
                                             " entries, " + std::to_string(after) + " after it");
            }
}

// What stands across the edge of a read window: bytes put so that they end
// just before it, at it or just after it.
struct EdgeCase {
    const char* Name;
    std::string Across;  // the bytes that cross the edge
    std::size_t Before;  // how many of them stand before it
};

TEST_F(BulkListingTest, WhatStandsAcrossTheWindowEdge)
{
    const std::vector<EdgeCase> cases = {
        {"a colour code cut by the edge", "`2The `%Forest`2\r\n", 6},
        {"a clear code cut by the edge", "`2The `cForest\r\n", 6},
        {"a background code cut by the edge", "`2The `r4Forest\r\n", 6},
        {"a background code's colour after the edge", "`2The `r4Forest\r\n", 7},
        {"a backquote last before the edge", "`2The `\r\n`2next\r\n", 7},
        {"CR before the edge, LF after it", "`2The Forest\r\n", 13},
        {"LF first after the edge", "`2The Forest\r\n", 14},
        {"a lone CR before the edge", "`2The Forest\rnext\r\n", 13},
        {"a Z last before the edge", "`2The Forest z\r\n", 14},
        {"Z first after the edge", "`2The Forest Z\r\n", 13},
        {"the add-on's name across the edge", "`5Zorla's Bistro`2\r\n", 8},
        {"ZORLA.EXE across the edge", "C:\\ZORLA\\ZORLA.EXE *\r\n`5Zorla's Bistro`2\r\n", 14},
        {"a line of 300 across the edge", std::string(300, 'L') + "\r\n", 150},
        {"a line of 70 across the edge", std::string(70, 'M') + "\r\n", 35},
        {"a line of 80 000 across the edge", std::string(80000, 'N') + "\r\n", 30000},
        {"an escape sequence cut by the edge", "`2The \x1b[44mForest\r\n", 8},
        {"a tab across the edge", "`2The\tForest\r\n", 4},
        {"a comment line across the edge", ";a comment line\r\n", 5},
        {"Ctrl-Z after the edge", "`2The Forest\r\n\x1a trailing text\r\n", 14},
    };
    std::mt19937 random(3);
    for (const EdgeCase& c : cases)
        for (std::size_t shift : {std::size_t{0}, std::size_t{1}, std::size_t{2}}) {
            // The lines after the edge are plain again, so that the bulk path
            // takes up after the line-by-line one; with one line more before,
            // what crosses is an entry's other line.
            for (const char* start : {"", "C:\\FIRST.EXE\r\n"}) {
                int number = 1;
                std::string list = PlainLinesEndingBefore(random, start, Window, c.Before + shift, number);
                list += c.Across;
                list += PlainEntriesTo(random, 2 * Window + 500, number);
                ExpectSameBothWays(list, std::string(c.Name) + ", shifted by " + std::to_string(shift) +
                                             (*start ? ", one line more before" : ""));
            }
        }
}

TEST_F(BulkListingTest, ColoursCarriedFromLinesThatDoMoreIntoPlainRuns)
{
    std::mt19937 random(11);
    const std::vector<std::string> doMore = {
        "`r1`2a blue background from here", "\x1b[44mblue by an escape sequence", "`bblinking red",
        "`cthe screen cleared", "\fa form feed", "\x1b[2Jcleared by a sequence", "\x1b[10;5Hmoved up",
        "\x1b[s stored cursor", "\x1b[u back to it", "\a a bell", "`r0`0black again", "\x1b[1;33m bold yellow",
        "\x1b[5;31m", "\x1b[12", std::string(79, 'W'), std::string(80, 'X'), std::string(160, 'Y'),
    };
    for (std::size_t run : {std::size_t{3}, std::size_t{23}, std::size_t{24}, std::size_t{25}, std::size_t{26}, std::size_t{400}}) {
        std::string list;
        int number = 1;
        for (const std::string& line : doMore) {
            list += "C:\\MORE.EXE\r\n" + line + "\r\n";
            for (std::size_t i = 0; i < run; ++i) list += PlainEntry(random, number++);
        }
        ExpectSameBothWays(list, "runs of " + std::to_string(run) + " plain entries between lines that do more");
    }
}

TEST_F(BulkListingTest, CommentLinesAmongPlainRuns)
{
    // A comment line is passed over by the scan, but taken as an entry's
    // menu text right after a command line; the listing numbers it.
    std::mt19937 random(13);
    std::string list = ";3RDPARTY.DAT file\r\n";
    int number = 1;
    for (int i = 0; i < 40; ++i) {
        list += PlainEntriesTo(random, random() % 4000, number);
        const int kind = static_cast<int>(random() % 3);
        if (kind == 0) list += ";a comment line\r\n";
        if (kind == 1) list += ";one\r\n;and another\r\n";
        if (kind == 2) list += "C:\\CMD.EXE\r\n;a comment taken as its menu text\r\n";
    }
    ExpectSameBothWays(list, "comment lines");
}

TEST_F(BulkListingTest, CtrlZEndsTheTextAmongPlainRuns)
{
    std::mt19937 random(21);
    for (const char* ending : {"\x1a", "\x1a\r\n", "`2last\x1a", "\x1a\x1a"}) {
        int number = 1;
        std::string list = PlainEntriesTo(random, Window + 3000, number) + ending;
        list += PlainEntriesTo(random, Window, number);  // never read
        ExpectSameBothWays(list, std::string("Ctrl-Z in a window: ") + ending);
    }
}

TEST_F(BulkListingTest, TheAddOnsEntryAmongPlainRuns)
{
    std::mt19937 random(5);
    for (std::size_t at : {std::size_t{100}, Window - 30, 3 * Window + 12345}) {
        int number = 1;
        std::string list = PlainEntriesTo(random, at, number);
        list += "C:\\BBS\\ZORLA\\ZORLA.EXE *\r\n`5Zorla's Bistro`2\r\n";
        list += PlainEntriesTo(random, 2 * Window, number);
        list += "C:\\OTHER\\zorla.exe *\r\nanother door of that name\r\n";
        list += PlainEntriesTo(random, 5000, number);
        ExpectSameBothWays(list, "the add-on listed at " + std::to_string(at));
    }
}

}  // namespace
