// Two copies of the real program on two terminals: the lock that makes each
// read-then-change whole is never held while a SysOp is asked something, so
// a copy started meanwhile reaches its menu at once, and the first copy's
// install ends whole.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "lord_folder.h"
#include "pty_session.h"
#include "scripted_run.h"

namespace {

namespace fs = std::filesystem;

TEST(TwoCopiesPty, ACopyStartedWhileTheOtherAsksReachesItsMenu)
{
    TempDir programFolder;
    LordFolder lord;
    lord.Write("3RDPARTY.DAT", SampleList);
    lord.Write("LOGNOW.TXT", "news\r\n");
    const fs::path program = CopyProgramInto(programFolder.Path);

    PtySession first;
    StartProgram(first, program, programFolder.Path);
    ASSERT_TRUE(WaitForRow(first, "  Your Choice?")) << TerminalDump(first);
    SendKeys(first, "cthe lair\rjoe\ry");
    ASSERT_TRUE(WaitForRow(first, "  Your Choice?")) << TerminalDump(first);
    SendKeys(first, "i" + lord.Slash() + "\r");
    // The entry is in; the first copy waits for its SysOp's answer.
    ASSERT_TRUE(WaitForRow(first, "  Choice [Y] :")) << TerminalDump(first);

    PtySession second;
    const auto started = std::chrono::steady_clock::now();
    StartProgram(second, program, programFolder.Path);
    EXPECT_TRUE(WaitForRow(second, "  Your Choice?", std::chrono::seconds(5))) << TerminalDump(second);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_FALSE(HasRow(second, "loading.......")) << "still at its start: " << TerminalDump(second);

    SendKeys(first, "y");
    ASSERT_TRUE(WaitForRow(first, "  Successfully installed Zorla's Bistro. (Yes, it's that easy!)")) << TerminalDump(first);
    SendKeys(first, " q");
    EXPECT_EQ(Describe(WaitForExit(first)), "exit code 0") << TerminalDump(first);
    SendKeys(second, "q");
    EXPECT_EQ(Describe(WaitForExit(second)), "exit code 0") << TerminalDump(second);

    EXPECT_EQ(lord.Read("3RDPARTY.DAT"), SampleList + programFolder.Slash() + "ZORLA.EXE *\r\n`5Zorla's Bistro`2\r\n");
    EXPECT_NE(lord.Read("LOGNOW.TXT").find("'`%OPEN`2' sign"), std::string::npos);
}

}  // namespace
