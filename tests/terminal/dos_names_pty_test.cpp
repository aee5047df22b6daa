// The real program on a real terminal, on a board whose LORD runs under a
// DOS emulator: the menu's line of DOS names, a DOS name typed at Install's
// prompt, and the DOS names in the files written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "lord_folder.h"
#include "pty_session.h"
#include "scripted_run.h"

namespace {

namespace fs = std::filesystem;

TEST(DosNamesPty, TheMenuShowsAndInstallsTheDosNames)
{
    TempDir driveC;
    const fs::path board = fs::canonical(driveC.Path);
    fs::create_directories(board / "lord");
    fs::create_directories(board / "zorla");
    WriteFileBytes(board / "lord" / "LORD.EXE", "MZ");
    WriteFileBytes(board / "lord" / "3RDPARTY.DAT", SampleList);
    // As the drive command saves it: drive C: is the board's folder.
    WriteFileBytes(board / "zorla" / "ZORLACFG.DRV", "C:=" + board.string() + "/\r\n");

    PtySession terminal;
    StartProgram(terminal, CopyProgramInto(board / "zorla"), board);
    ASSERT_TRUE(WaitForRow(terminal, "  Your Choice?")) << TerminalDump(terminal);
    EXPECT_EQ(RowText(terminal, 11), "  Path to LORD set to  :" + board.string() + "/zorla/");
    EXPECT_EQ(RowText(terminal, 12), "  DOS names them       :C:\\ZORLA\\ and C:\\ZORLA\\") << TerminalDump(terminal);
    EXPECT_EQ(RowText(terminal, 14), "  Your Choice?");

    SendKeys(terminal, "cthe lair\rjoe\ry");
    ASSERT_TRUE(WaitForRow(terminal, "  Your Choice?")) << TerminalDump(terminal);
    SendKeys(terminal, "i");
    ASSERT_TRUE(WaitForRow(terminal, "  Please specify which directory LORD.EXE is in.")) << TerminalDump(terminal);
    SendKeys(terminal, "c:\\lord\r");
    ASSERT_TRUE(WaitForRow(terminal, "  Appending Line 1: C:\\ZORLA\\ZORLA.EXE *")) << TerminalDump(terminal);
    ASSERT_TRUE(WaitForRow(terminal, "  May I announce that it is here in the Daily Happenings and such?")) << TerminalDump(terminal);
    SendKeys(terminal, "n");
    ASSERT_TRUE(WaitForRow(terminal, "  Successfully installed Zorla's Bistro. (Yes, it's that easy!)")) << TerminalDump(terminal);
    SendKeys(terminal, " ");
    // Back at the menu, the host folder typed by its DOS name.
    ASSERT_TRUE(WaitForRow(terminal, "  Path to LORD set to  :" + board.string() + "/lord/")) << TerminalDump(terminal);
    EXPECT_EQ(RowText(terminal, 12), "  DOS names them       :C:\\ZORLA\\ and C:\\LORD\\");
    SendKeys(terminal, "q");
    EXPECT_EQ(Describe(WaitForExit(terminal)), "exit code 0") << TerminalDump(terminal);

    EXPECT_EQ(ReadFileBytes(board / "lord" / "3RDPARTY.DAT"), SampleList + std::string("C:\\ZORLA\\ZORLA.EXE *\r\n`5Zorla's Bistro`2\r\n"));
    EXPECT_EQ(ReadFileBytes(board / "lord" / "ZORLA.CFG"), "C:\\ZORLA\\\r\nC:\\LORD\\\r\nThe Lair\r\nJoe\r\nON");
}

}  // namespace
