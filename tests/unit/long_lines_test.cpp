// Host files with lines of several megabytes, in a temporary LORD directory:
// they are copied whole and matched across the pieces they are read in,
// while the heap never holds one of them.
#include <gtest/gtest.h>

#include <cstdint>

#include "console/display_writer.h"
#include "heap_watch.h"
#include "hostfiles/announcements.h"
#include "hostfiles/module_list.h"
#include "installer/config_file.h"
#include "installer/program_state.h"
#include "runtime/console.h"
#include "runtime/failure.h"
#include "runtime/textfile.h"
#include "lord_folder.h"
#include "scripted_run.h"

namespace {

constexpr std::size_t Long = 4 * 1024 * 1024;
static_assert(Long >= 4 * HeapBound, "a line held whole must break the bound");

// Letters that never repeat in step with the pieces, so that a piece lost,
// doubled or moved shows in the bytes; never ZORLA.EXE (no '.').
std::string Letters(std::size_t length, unsigned seed)
{
    std::string text(length, ' ');
    std::uint32_t state = seed * 2654435761u + 1;
    for (char& c : text) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>('a' + (state >> 24) % 25);
    }
    return text;
}

struct LongLinesTest : ::testing::Test {
    LordFolder Lord;
    ScriptedSession Session;
    void SetUp() override
    {
        UseScriptedSession(&Session);
        ResetScreen(Screen);
        ResetProgramState();
        InitDisplayWriter();
        IoResult();
        State.HostDir = Lord.Slash();
    }
    void TearDown() override { UseScriptedSession(nullptr); }
    // The watch starts with no line held from an earlier case.
    static void StartWatch()
    {
        std::string().swap(State.ListLine);
        StartHeapWatch();
    }
    static std::vector<std::string> ShownRows()
    {
        std::vector<std::string> rows;
        for (int row = 1; row <= ScreenRows; ++row)
            if (!ScreenRow(row).empty()) rows.push_back(ScreenRow(row));
        return rows;
    }
};

// The rows that texts written one to a line fill.
std::vector<std::string> RowsOf(const std::vector<std::string>& lines)
{
    std::vector<std::string> rows;
    for (const std::string& line : lines)
        for (std::size_t at = 0; at < line.size(); at += ScreenColumns) rows.push_back(line.substr(at, ScreenColumns));
    return rows;
}

std::string EmptyLines(int count)
{
    std::string lines;
    for (int i = 0; i < count; ++i) lines += "\r\n";
    return lines;
}

struct RemoveCase {
    std::string Name;
    std::string List;
    bool Removed;
    std::string After;
};

TEST_F(LongLinesTest, RemoveModuleEntryCopiesLongLinesWholeAndFindsTheNameAnywhereInThem)
{
    const std::string a = Letters(Long, 1);
    const std::string b = Letters(Long, 2);
    std::vector<RemoveCase> cases = {
        {"long kept lines around the entry, the last without a line end",
         ";c\r\n" + a + "\r\nC:\\Z\\ZORLA.EXE *\r\n`5Zorla's Bistro`2\r\n" + b, true, ";c\r\n" + a + "\r\n" + b + "\r\n"},
        {"not listed: long lines rewritten line for line", a + "\n" + b + "\r", false, a + "\r\n" + b + "\r\n"},
        {"the name at the very end of a long line, after a long kept one",
         a + "\r\n" + b + "zorla.exe\r\nmenu\r\nB.EXE\r\n", true, a + "\r\nB.EXE\r\n"},
        {"the name at the very end of a long last line", a + "\r\n" + b + "ZORLA.EXE", true, a + "\r\n"},
        {"the name at the start of a long line", "B.EXE\r\nZORLA.EXE " + a + "\r\nmenu\r\nC.EXE\r\n", true,
         "B.EXE\r\nC.EXE\r\n"},
        {"a long line after the name's line goes with it", "ZORLA.EXE *\r\n" + a + "\r\nB.EXE\r\n", true, "B.EXE\r\n"},
    };
    // The name across the boundary of two pieces, deep in a line that starts
    // off the read window's boundaries: k of its characters in the first.
    for (std::size_t k = 1; k < 9; ++k) {
        const std::string before = Letters(40 * LinePieceLength - k, 3);
        cases.push_back({"the name across two pieces, " + std::to_string(k) + " in the first",
                         "A.EXE\r\n" + before + "ZoRlA.eXe" + b + "\r\nmenu\r\nC.EXE\r\n", true, "A.EXE\r\nC.EXE\r\n"});
    }
    for (const RemoveCase& c : cases) {
        ResetScreen(Screen);
        Lord.Write("3RDPARTY.DAT", c.List);
        StartWatch();
        EXPECT_EQ(RemoveModuleEntry(), c.Removed) << c.Name;
        EXPECT_LT(HeapPeakSinceStart(), HeapBound) << c.Name;
        EXPECT_TRUE(Lord.Read("3RDPARTY.DAT") == c.After) << c.Name;  // not printed: megabytes
        EXPECT_FALSE(Lord.Has("3RDPARTY.HOL")) << c.Name;
    }
}

TEST_F(LongLinesTest, RemoveShowsTheStartOfALongLineAndTheFoundMessageAfterIt)
{
    const std::string a = Letters(Long, 4);
    const std::string b = Letters(Long, 5);
    Lord.Write("3RDPARTY.DAT", a + "\r\n" + b + "ZORLA.EXE\r\nmenu\r\nB.EXE\r\n");
    StartWatch();
    RemoveModuleEntry();
    EXPECT_LT(HeapPeakSinceStart(), HeapBound);
    // "  `2(`0" "1" "`2) " leaves 243 of the 255 characters for the line.
    EXPECT_EQ(ShownRows(), RowsOf({"  (1) " + a.substr(0, 243), "  (2) " + b.substr(0, 243),
                                   "  ** GOT IT!  Found what to delete... **", "  (3) menu", "  (4) B.EXE"}));
}

struct ScanCase {
    std::string Name;
    std::string List;
    bool Found;
    std::int16_t Shown;  // the numbered lines
};

TEST_F(LongLinesTest, FindModuleEntryReadsPastLongLinesAndKeepsTheEntriesInStep)
{
    const std::string entry = "C:\\BBS\\ZORLA\\ZORLA.EXE *\r\n`5Zorla's Bistro`2\r\n";
    std::vector<ScanCase> cases;
    // Lines that end just before, at and just past the read window's edge,
    // and one of many windows; a long command line, a long menu text, and a
    // long comment, each passed over whole.
    for (std::size_t length : {std::size_t{256}, LinePieceLength - 8, LinePieceLength, LinePieceLength + 1, Long}) {
        const std::string a = Letters(length, 6);
        const std::string n = std::to_string(length);
        cases.push_back({"a command line of " + n, "A.EXE\r\n`2a\r\n" + a + "\r\n`2b\r\n" + entry, true, 3});
        cases.push_back({"a menu text of " + n, "A.EXE\r\n" + a + "\r\n" + entry + "B.EXE\r\n`2b\r\n", true, 2});
        cases.push_back({"a comment of " + n, ";" + a + "\r\n" + entry, true, 1});
        cases.push_back({"a last menu text of " + n + " without its end", "A.EXE\r\n" + a, false, 1});
    }
    for (const ScanCase& c : cases) {
        ResetScreen(Screen);
        Lord.Write("3RDPARTY.DAT", c.List);
        StartWatch();
        EXPECT_EQ(FindModuleEntry(), c.Found) << c.Name;
        EXPECT_LT(HeapPeakSinceStart(), HeapBound) << c.Name;
        EXPECT_EQ(State.EntryNumber, c.Shown) << c.Name;
        if (c.Found) {
            EXPECT_EQ(State.ListLine, "Zorla's Bistro") << c.Name;
        }
    }
}

TEST_F(LongLinesTest, BarBoardCopiesALongLineWholeAndReadsPastLongDroppedOnes)
{
    const std::string a = Letters(Long, 6);
    const std::string b = Letters(Long, 7);
    std::string lines4To18;
    for (int line = 4; line <= 18; ++line) lines4To18 += "line " + std::to_string(line) + "\r\n";
    const std::string message = "  `%Zorla:\r\n  message\r\n";
    struct BoardCase {
        const char* Name;
        std::string Board;
        std::string After;
    };
    const BoardCase cases[] = {
        {"long lines 1 and 3", a + "\r\nline 2\r\n" + b + "\r\n" + lines4To18 + "line 19\r\n", b + "\r\n" + lines4To18 + message},
        {"a long line 3 without a line end", "line 1\nline 2\n" + b, b + "\r\n" + EmptyLines(15) + message},
    };
    for (const BoardCase& c : cases) {
        Lord.Write("bar.txt", c.Board);
        StartWatch();
        RotateBarBoard("  message");
        EXPECT_LT(HeapPeakSinceStart(), HeapBound) << c.Name;
        EXPECT_TRUE(Lord.Read("bar.txt") == c.After) << c.Name;
        EXPECT_FALSE(Lord.Has("BAR1.BAK")) << c.Name;
    }
}

TEST_F(LongLinesTest, AConfigurationLineTooLongForAFolderIsNoPreset)
{
    TempDir programFolder;
    State.ProgramDir = programFolder.Slash();
    for (const std::size_t length : {std::size_t{64 * 1024 + 1}, Long}) {
        WriteFileBytes(programFolder.Path / "ZORLACFG.CFG", "/bbs/zorla/\r\n" + std::string(length, 'x') + "\r\nBbs\r\nSysop\r\nON");
        State.HostDir = "/before/";
        StartWatch();
        EXPECT_EQ(PresetHostDir(), 0) << length;
        EXPECT_LT(HeapPeakSinceStart(), HeapBound) << length;
        EXPECT_TRUE(State.HostDir == "/before/") << State.HostDir.size();  // not printed: megabytes
        EXPECT_EQ(IoResult(), 0);
    }
}

}  // namespace
