// The module list and the announcements on real files in a temporary LORD
// directory: which lines are found, dropped, kept and added.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "console/display_writer.h"
#include "hostfiles/announcements.h"
#include "hostfiles/module_list.h"
#include "installer/program_state.h"
#include "runtime/console.h"
#include "runtime/failure.h"
#include "lord_folder.h"
#include "scripted_run.h"

namespace {

struct HostFilesTest : ::testing::Test {
    TempDir Lord;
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
    void WriteList(const std::string& bytes) const { WriteFileBytes(Lord.Path / "3RDPARTY.DAT", bytes); }
    std::string List() const { return ReadFileBytes(Lord.Path / "3RDPARTY.DAT"); }
    // Every row on the screen that is not empty, top to bottom.
    static std::vector<std::string> ShownRows()
    {
        std::vector<std::string> rows;
        for (int row = 1; row <= ScreenRows; ++row)
            if (!ScreenRow(row).empty()) rows.push_back(ScreenRow(row));
        return rows;
    }
};

struct FindCase {
    const char* Name;
    std::string List;
    bool Found;
    std::vector<std::string> Shown;
};

TEST_F(HostFilesTest, FindModuleEntry)
{
    const FindCase cases[] = {
        {"comments only", ";one\r\n;two\r\n", false, {}},
        {"empty list", "", false, {"  (1)"}},
        {"plain entry", "C:\\Z\\ZORLA.EXE *\r\n`5Zorla's Bistro`2\r\n", true, {"  (1) Zorla's Bistro"}},
        {"lower case with codes between words", ";c\r\nA.EXE\r\n`2a\r\nX\r\n`4zorla's `5bistro\r\nB\r\n`2b\r\n", true,
         {"  (1) a", "  (2) zorla's bistro"}},
        {"command lines are never searched", "ZORLA'S BISTRO.EXE\r\nother\r\n", false, {"  (1) other"}},
        {"a comment after a command line is its menu text", "A.EXE\r\n;Zorla's Bistro\r\n", true,
         {"  (1) ;Zorla's Bistro"}},
        {"last entry without its menu text", "A.EXE\r\n`2a\r\nB.EXE\r\n", false, {"  (1) a", "  (2)"}},
        {"LF line ends", "A.EXE\n`2a\nZ.EXE\nZorla's Bistro\n", true, {"  (1) a", "  (2) Zorla's Bistro"}},
        {"text after Ctrl-Z is not read", "A.EXE\r\n`2a\r\n\x1AZ.EXE\r\nZorla's Bistro\r\n", false, {"  (1) a"}},
    };
    for (const FindCase& c : cases) {
        ResetScreen(Screen);
        WriteList(c.List);
        EXPECT_EQ(FindModuleEntry(), c.Found) << c.Name;
        EXPECT_EQ(ShownRows(), c.Shown) << c.Name;
        EXPECT_EQ(List(), c.List) << c.Name;
    }
}

TEST_F(HostFilesTest, CreateThenFindThenAppend)
{
    CreateModuleList();
    EXPECT_FALSE(FindModuleEntry());
    EXPECT_TRUE(ShownRows().empty());
    AppendModuleEntry("C:\\BBS\\ZORLA\\ZORLA.EXE *", "`5Zorla's Bistro`2");
    EXPECT_EQ(List(), ";3RDPARTY.DAT file created by Zorla'y Bistro v1.5 05/07/1996 12:00:00\r\n"
                      "C:\\BBS\\ZORLA\\ZORLA.EXE *\r\n`5Zorla's Bistro`2\r\n");
    ResetScreen(Screen);
    EXPECT_TRUE(FindModuleEntry());
    EXPECT_EQ(ShownRows(), (std::vector<std::string>{"  (1) Zorla's Bistro"}));
}

TEST_F(HostFilesTest, AppendShowsItsTwoLinesAndEndsAnOpenLastLine)
{
    WriteList("A.EXE\r\n`2a");
    AppendModuleEntry("/opt/zorla/ZORLA.EXE *", "`5Zorla's Bistro`2");
    EXPECT_EQ(List(), "A.EXE\r\n`2a\r\n/opt/zorla/ZORLA.EXE *\r\n`5Zorla's Bistro`2\r\n");
    EXPECT_EQ(ShownRows(), (std::vector<std::string>{"  Appending Line 1: /opt/zorla/ZORLA.EXE *",
                                                     "  Appending Line 2: Zorla's Bistro"}));
}

struct RemoveCase {
    const char* Name;
    std::string List;
    bool Removed;
    std::string After;
};

TEST_F(HostFilesTest, RemoveModuleEntry)
{
    const std::string longLine(10000, 'L');
    const RemoveCase cases[] = {
        {"entry between others", ";c\r\nA.EXE\r\n`2a\r\nC:\\Z\\ZORLA.EXE *\r\n`5Zorla's Bistro`2\r\nB.EXE\r\n`2b\r\n", true,
         ";c\r\nA.EXE\r\n`2a\r\nB.EXE\r\n`2b\r\n"},
        {"not listed: rewritten line for line", ";c\nA.EXE\r`2a", false, ";c\r\nA.EXE\r\n`2a\r\n"},
        {"comment naming zorla.exe goes with the next line", ";see zorla.exe\r\nA.EXE\r\n`2a\r\n", true, "`2a\r\n"},
        {"two adjacent lines", "X\\ZORLA.EXE\r\nY\\zorla.exe *\r\nmenu\r\nB.EXE\r\n", true, "B.EXE\r\n"},
        {"long lines are kept whole", longLine + "\r\nZORLA.EXE\r\nm\r\n" + longLine + "\r\n", true,
         longLine + "\r\n" + longLine + "\r\n"},
        {"empty list", "", false, "\r\n"},
        {"binary bytes", std::string("A\0B\r\n\xFF\xFE\r\n", 9), false, std::string("A\0B\r\n\xFF\xFE\r\n", 9)},
    };
    for (const RemoveCase& c : cases) {
        ResetScreen(Screen);
        WriteList(c.List);
        EXPECT_EQ(RemoveModuleEntry(), c.Removed) << c.Name;
        EXPECT_EQ(List(), c.After) << c.Name;
        EXPECT_FALSE(std::filesystem::exists(Lord.Path / "3RDPARTY.HOL")) << c.Name;
    }
}

TEST_F(HostFilesTest, RemoveShowsEveryLineNumberedWithTheFoundMessage)
{
    WriteList(";c\r\nA.EXE\r\n`2a\r\nC:\\Z\\ZORLA.EXE *\r\n`5Zorla's Bistro`2\r\nB.EXE\r\n`2b\r\n");
    RemoveModuleEntry();
    EXPECT_EQ(ShownRows(), (std::vector<std::string>{"  (1) ;c", "  (2) A.EXE", "  (3) a", "  (4) C:\\Z\\ZORLA.EXE *",
                                                     "  ** GOT IT!  Found what to delete... **", "  (5) Zorla's Bistro",
                                                     "  (6) B.EXE", "  (7) b"}));
}

TEST_F(HostFilesTest, RemoveOverwritesALeftoverTemporaryList)
{
    WriteFileBytes(Lord.Path / "3rdparty.hol", "left from an earlier run");
    WriteList("A.EXE\r\n`2a\r\n");
    RemoveModuleEntry();
    EXPECT_EQ(List(), "A.EXE\r\n`2a\r\n");
    EXPECT_FALSE(std::filesystem::exists(Lord.Path / "3rdparty.hol"));
}

TEST_F(HostFilesTest, FailureDuringTheRewriteLeavesTheOldListWhole)
{
    const std::string list = "A.EXE\r\n`2a\r\nC:\\Z\\ZORLA.EXE *\r\n`5Zorla's Bistro`2\r\n";
    WriteList(list);
    try {
        State.HostDir = Lord.Slash();
        // A pending error stops the first checked step inside the rewrite.
        OpenForReading(State.WorkFile, State.HostDir + "missing");
        RemoveModuleEntry();
        FAIL() << "the rewrite did not stop";
    } catch (const ProgramStop& stop) {
        EXPECT_EQ(stop.ExitCode, 2);
    }
    DiscardFile(State.WorkFile);
    EXPECT_EQ(List(), list);
    EXPECT_FALSE(std::filesystem::exists(Lord.Path / "3RDPARTY.HOL"));
}

struct BoardCase {
    int OldLines;
    std::vector<int> Kept;  // old line numbers, 0 for an empty line
};

TEST_F(HostFilesTest, BarBoardKeepsSixteenLinesAndAddsTheMessage)
{
    const BoardCase cases[] = {
        {0, std::vector<int>(16, 0)},
        {5, {3, 4, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {18, {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}},
        {20, {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}},
    };
    for (const BoardCase& c : cases) {
        WriteFileBytes(Lord.Path / "bar.txt", BoardOfLines(c.OldLines));
        RotateBarBoard("  message");
        std::string expected;
        for (int line : c.Kept) expected += (line == 0 ? std::string() : "line " + std::to_string(line)) + "\r\n";
        expected += "  `%Zorla:\r\n  message\r\n";
        EXPECT_EQ(ReadFileBytes(Lord.Path / "bar.txt"), expected) << c.OldLines;
        EXPECT_FALSE(std::filesystem::exists(Lord.Path / "BAR1.BAK"));
    }
}

TEST_F(HostFilesTest, AnnouncementsOnlyTouchFilesThatExist)
{
    AnnounceOpening();
    EXPECT_FALSE(std::filesystem::exists(Lord.Path / "LOGNOW.TXT"));
    EXPECT_FALSE(std::filesystem::exists(Lord.Path / "bar.txt"));
    EXPECT_FALSE(std::filesystem::exists(Lord.Path / "BAR1.BAK"));

    WriteFileBytes(Lord.Path / "bar.txt", "");
    AnnounceOpening();
    EXPECT_FALSE(std::filesystem::exists(Lord.Path / "LOGNOW.TXT"));
    EXPECT_TRUE(std::filesystem::exists(Lord.Path / "bar.txt"));
}

TEST_F(HostFilesTest, OpeningThenClosingAddsFourNewsLinesAndTwoMessages)
{
    WriteFileBytes(Lord.Path / "lognow.txt", "old news");
    WriteFileBytes(Lord.Path / "BAR.TXT", BoardOfLines(18));
    AnnounceOpening();
    AnnounceClosing();
    EXPECT_EQ(ReadFileBytes(Lord.Path / "lognow.txt"),
              "old news\r\n"
              "  `5Zorla `2was seen hanging an '`%OPEN`2' sign on her bistro door today!\r\n"
              "                                `2-`0=`2-`0=`2-`0=`2-\r\n"
              "  `5Zorla `2was seen hanging a '`%CLOSED`2' sign on her bistro door today!\r\n"
              "                                `2-`0=`2-`0=`2-`0=`2-\r\n");
    const std::string board = ReadFileBytes(Lord.Path / "BAR.TXT");
    std::string expected;
    for (int line = 5; line <= 18; ++line) expected += "line " + std::to_string(line) + "\r\n";
    expected += "  `%Zorla:\r\n  `0Hey, `#everyone`0... Come visit my house sometime.. Mwah!\r\n";
    expected += "  `%Zorla:\r\n  `0My crazy cook, `%Brusko`0, smashed my place up today!\r\n";
    EXPECT_EQ(board, expected);
    // No second spelling beside the board, and no temporary file left.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Lord.Path)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"BAR.TXT", "lognow.txt"}));
}

}  // namespace
