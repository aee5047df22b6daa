// The real program on a real terminal, a day after the first install: the
// saved answers stand (Install asks for no Configure, Configure shows them),
// Escape leaves Install's prompt, and a folder typed without its separator
// is taken.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "lord_folder.h"
#include "pty_session.h"
#include "scripted_run.h"

namespace {

namespace fs = std::filesystem;

struct SecondDayPty : ::testing::Test {
    TempDir ProgramFolder;
    LordFolder Lord;
    fs::path Program = CopyProgramInto(ProgramFolder.Path);
    std::string LordPath = fs::canonical(Lord.Folder.Path).string();

    void Start(PtySession& terminal)
    {
        StartProgram(terminal, Program, ProgramFolder.Path);
        ASSERT_TRUE(WaitForRow(terminal, "  Your Choice?")) << TerminalDump(terminal);
    }
    void Quit(PtySession& terminal)
    {
        SendKeys(terminal, "q");
        EXPECT_EQ(Describe(WaitForExit(terminal)), "exit code 0") << TerminalDump(terminal);
    }
};

TEST_F(SecondDayPty, TheSavedAnswersStandAndEscapeLeavesInstall)
{
    Lord.Write("3RDPARTY.DAT", SampleList);
    {
        // The first day: Configure, then Install with the folder typed
        // without its separator.
        PtySession terminal;
        Start(terminal);
        SendKeys(terminal, "cthe lair\rjoe\rn");
        ASSERT_TRUE(WaitForRow(terminal, "  Your Choice?")) << TerminalDump(terminal);
        SendKeys(terminal, "i");
        ASSERT_TRUE(WaitForRow(terminal, "  Please specify which directory LORD.EXE is in.")) << TerminalDump(terminal);
        SendKeys(terminal, LordPath + "\r");
        ASSERT_TRUE(WaitForRow(terminal, "  That path is....VERIFIED!")) << TerminalDump(terminal);
        ASSERT_TRUE(WaitForRow(terminal, "  May I announce that it is here in the Daily Happenings and such?")) << TerminalDump(terminal);
        SendKeys(terminal, "n");
        ASSERT_TRUE(WaitForRow(terminal, "  Successfully installed Zorla's Bistro. (Yes, it's that easy!)")) << TerminalDump(terminal);
        SendKeys(terminal, " ");
        ASSERT_TRUE(WaitForRow(terminal, "  Path to LORD set to  :" + LordPath + "/")) << TerminalDump(terminal);
        Quit(terminal);
    }
    const std::string installed = Lord.Read("3RDPARTY.DAT");
    ASSERT_NE(installed.find("ZORLA.EXE *\r\n`5Zorla's Bistro`2\r\n"), std::string::npos);

    // The next day: Install asks for LORD's folder at once; Escape as its
    // first key goes back to the menu, with nothing written.
    const std::string config = ReadFileBytes(ProgramFolder.Path / "ZORLACFG.CFG");
    const auto configTime = fs::last_write_time(ProgramFolder.Path / "ZORLACFG.CFG");
    PtySession terminal;
    Start(terminal);
    SendKeys(terminal, "i");
    ASSERT_TRUE(WaitForRow(terminal, "  Please specify which directory LORD.EXE is in.")) << TerminalDump(terminal);
    EXPECT_FALSE(HasRow(terminal, "  Please configure setup first!"));
    SendKeys(terminal, "\x1b");
    ASSERT_TRUE(WaitForRow(terminal, "  Your Choice?")) << TerminalDump(terminal);
    EXPECT_EQ(ReadFileBytes(ProgramFolder.Path / "ZORLACFG.CFG"), config);
    EXPECT_EQ(fs::last_write_time(ProgramFolder.Path / "ZORLACFG.CFG"), configTime);
    EXPECT_EQ(Lord.Read("3RDPARTY.DAT"), installed);

    // Configure shows the saved answers where the fields begin.
    SendKeys(terminal, "c");
    ASSERT_TRUE(WaitForRow(terminal, "  : The Lair")) << TerminalDump(terminal);
    SendKeys(terminal, "\r");
    ASSERT_TRUE(WaitForRow(terminal, "  : Joe")) << TerminalDump(terminal);
    SendKeys(terminal, "\r");
    ASSERT_TRUE(WaitForRow(terminal, "  Would you like clean mode ON (Y/n) ? OFF")) << TerminalDump(terminal);
    SendKeys(terminal, "\r");
    ASSERT_TRUE(WaitForRow(terminal, "  Your Choice?")) << TerminalDump(terminal);
    Quit(terminal);
}

}  // namespace
