// Uninstall's look for ZORLA.EXE from a script, taken a window at a time,
// against the same look line by line and against the rewrite, whose verdict
// is what the look foretells, on lists in a temporary LORD folder: the name
// in any case, next to every line end, cut by a line end or a Ctrl-Z, and
// standing across the edge of a read window at every byte of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "hostfiles/module_list.h"
#include "installer/program_state.h"
#include "listing_compare.h"
#include "runtime/failure.h"
#include "runtime/host.h"
#include "runtime/text_file_system.h"

namespace {

struct ProgramLookTest : ::testing::Test {
    LordFolder Lord;
    ScriptedSession Session;
    void SetUp() override { UseScriptedSession(&Session); }
    void TearDown() override { UseScriptedSession(nullptr); }

    bool Look(const std::string& list, ListReading reading)
    {
        Lord.Write("3RDPARTY.DAT", list);
        ResetProgramState();
        IoResult();
        State.HostDir = Lord.Slash();
        return ListMentionsTheProgram(reading);
    }

    // Both looks give `expected`, and so does the rewrite: it drops a line
    // exactly when the look says it would.
    void ExpectLook(const std::string& list, bool expected, const std::string& what)
    {
        EXPECT_EQ(Look(list, ListReading::InBulk), expected) << what << ", in bulk";
        EXPECT_EQ(Look(list, ListReading::LineByLine), expected) << what << ", line by line";
        EXPECT_EQ(RunListing(Lord, list, Operation::Listing, ListReading::LineByLine, Start::AtTheBottom).Result, expected)
            << what << ", the rewrite";
    }
};

// Plain entries, none of them with a Z, of at least `size` bytes.
std::string PlainEntries(std::mt19937& random, std::size_t size)
{
    std::string list;
    for (int number = 1; list.size() < size; ++number) list += PlainEntry(random, number);
    return list;
}

struct LookCase {
    const char* Name;
    std::string Text;  // put after some plain entries, and followed by more
    bool Mentioned;
};

const std::vector<LookCase> LookCases = {
    {"the entry as Install writes it", "C:\\BBS\\ZORLA\\ZORLA.EXE *\r\n`5Zorla's Bistro`2\r\n", true},
    {"lower case", "c:\\zorla\\zorla.exe *\r\n", true},
    {"mixed case", "C:\\ZoRlA.eXe\r\n", true},
    {"ending in LF alone", "ZORLA.EXE\n", true},
    {"ending in a lone CR", "ZORLA.EXE\rnext\r\n", true},
    {"without a line end at the very end", "ZORLA.EXE", true},
    {"a Z just before it", "ZZORLA.EXE\r\n", true},
    {"a name begun twice", "ZORLAZORLA.EXE\r\n", true},
    {"among control bytes", std::string("\0\t\x1b[2JZORLA.EXE\0\r\n", 18), true},
    {"in a line of 200 000", std::string(100000, 'q') + "ZORLA.EXE" + std::string(100000, 'q') + "\r\n", true},
    {"its start alone at the very end", "C:\\ZORLA.EX", false},
    {"other names", "ZORLA.COM\r\nZORLAS.EXE\r\nZORLA_EXE\r\nZORLA EXE\r\n`5Zorla's Bistro`2\r\n", false},
    {"cut by CR LF", "ZORLA.\r\nEXE\r\n", false},
    {"cut by LF alone", "ZORL\nA.EXE\r\n", false},
    {"cut by a lone CR", "Z\rORLA.EXE\r\n", false},
    {"cut by a Ctrl-Z", "ZORLA.E\x1aXE\r\n", false},
    {"after a Ctrl-Z", "`2the end\x1a\r\nZORLA.EXE\r\n", false},
    {"before a Ctrl-Z", "ZORLA.EXE\x1a", true},
};

TEST_F(ProgramLookTest, TheNameWhereverItStands)
{
    std::mt19937 random(30);
    const std::string before = PlainEntries(random, 5000);
    const std::string after = PlainEntries(random, 3000);
    for (const LookCase& c : LookCases) {
        ExpectLook(c.Text, c.Mentioned, std::string(c.Name) + ", alone");
        ExpectLook(before + c.Text + after, c.Mentioned, c.Name);
    }
    ExpectLook("", false, "an empty list");
    ExpectLook(before + after, false, "plain entries alone");
}

TEST_F(ProgramLookTest, TheNameAcrossTheEdgeOfAReadWindow)
{
    std::mt19937 random(31);
    const std::string name = "C:\\ZORLA.EXE *";
    const std::size_t nameAt = 3;  // where ZORLA starts in it
    for (std::size_t inFirst = 0; inFirst <= 10; ++inFirst)
        for (const char* cut : {"", "\r\n", "\x1a"}) {
            // The name's first `inFirst` bytes stand before the edge; with
            // `cut`, a line end or a Ctrl-Z cuts the name, at the edge where
            // the edge falls within it.
            std::string list = PlainEntries(random, ReadWindow - 300);
            list += std::string(ReadWindow - list.size() - nameAt - inFirst - 2, 'p') + "\r\n";
            std::string across = name;
            if (*cut) across.insert(nameAt + std::clamp<std::size_t>(inFirst, 1, 8), cut);
            list += across + "\r\n" + PlainEntries(random, ReadWindow);
            ExpectLook(list, *cut == '\0', std::to_string(inFirst) + " bytes of ZORLA before the edge" +
                                               (*cut == '\r' ? ", a line end in the name" : *cut ? ", a Ctrl-Z in the name" : ""));
        }
}

TEST_F(ProgramLookTest, HostileListsAsTheLineByLineLookFindsThem)
{
    // Pieces of the name, in either case, among hostile lines and line ends
    // of every kind: both looks, and the rewrite, agree on each list.
    std::mt19937 random(1987);
    const char* const pieces[] = {"ZORLA.EXE", "zorla.exe", "ZORLA.", "Z", "z", ".EXE", "ZORLA", "ORLA.EXE", "\x1a"};
    const char* const lineEnds[] = {"\r\n", "\n", "\r", ""};
    for (int round = 0; round < 60; ++round) {
        std::string list;
        while (list.size() < static_cast<std::size_t>(round % 4 == 0 ? 3 * ReadWindow : 2000)) {
            list += PlainEntries(random, random() % 3000);
            list += HostileLine(random, random() % 200, false);
            if (random() % 3 == 0) list += pieces[random() % (round % 2 == 0 ? 8 : 9)];
            list += lineEnds[random() % 4];
        }
        const bool bulk = Look(list, ListReading::InBulk);
        EXPECT_EQ(bulk, Look(list, ListReading::LineByLine)) << "round " << round;
        EXPECT_EQ(bulk, RunListing(Lord, list, Operation::Listing, ListReading::LineByLine, Start::AtTheBottom).Result)
            << "round " << round << ", the rewrite";
    }
}

}  // namespace
