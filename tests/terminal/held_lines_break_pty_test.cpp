// Ctrl-C while Install's scan passes over an endless line, after the lines
// before it were held back from the screen: the break is heard within the
// line, the held lines come out first and the "^C" after them.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "lord_folder.h"
#include "pty_session.h"
#include "scripted_run.h"

namespace {

using namespace std::chrono_literals;

TEST(HeldLinesBreak, ABreakWithinALongLineAfterHeldLinesIsHeardThereAndFollowsThem)
{
    TempDir programFolder;
    LordFolder lord;
    std::string list;
    for (int n = 1; n <= 300; ++n) list += "C:\\DOOR" + std::to_string(n) + ".EXE\r\n`2Door number " + std::to_string(n) + "\r\n";
    list += "C:\\ENDLESS.EXE\r\n";
    lord.Write("3RDPARTY.DAT", list);
    // A menu text of 64 GiB, a hole: read at the speed of memory, it would
    // still take the scan a minute, line end nowhere.
    std::filesystem::resize_file(lord.Folder.Path / "3RDPARTY.DAT", list.size() + (64ull << 30));
    const std::string lordFolder = std::filesystem::canonical(lord.Folder.Path).string() + "/";

    PtySession terminal;
    StartProgram(terminal, CopyProgramInto(programFolder.Path), programFolder.Path);
    ASSERT_TRUE(WaitForRow(terminal, "  Your Choice?")) << TerminalDump(terminal);
    SendKeys(terminal, "c");
    ASSERT_TRUE(WaitForRow(terminal, "  Please enter the name of your BBS")) << TerminalDump(terminal);
    SendKeys(terminal, "bbs\rsysop\r");
    ASSERT_TRUE(WaitForRow(terminal, "  Would you like clean mode ON (Y/n) ?")) << TerminalDump(terminal);
    SendKeys(terminal, "n");
    ASSERT_TRUE(WaitForRow(terminal, "  Your Choice?")) << TerminalDump(terminal);
    SendKeys(terminal, "i");
    ASSERT_TRUE(WaitForRow(terminal, "  Please specify which directory LORD.EXE is in.")) << TerminalDump(terminal);
    SendKeys(terminal, lordFolder + "\r");
    ASSERT_TRUE(WaitForRow(terminal, "  Examining 3RDPARTY.DAT file..")) << TerminalDump(terminal);
    // The pause after the examining line, then the 300 entries in an instant.
    std::this_thread::sleep_for(500ms);
    SendSignal(terminal, SIGINT);
    const ExitStatus status = WaitForExit(terminal, 10s);

    ASSERT_TRUE(status.Ended) << "the break was not heard within the line";
    EXPECT_EQ(Describe(status), "exit code 255");
    // The final screen stays below the user's: the last entries, then ^C.
    const std::size_t last = terminal.Received.rfind("Door number 300");
    const std::size_t stop = terminal.Received.rfind("^C");
    ASSERT_NE(last, std::string::npos) << TerminalDump(terminal);
    EXPECT_NE(stop, std::string::npos);
    EXPECT_LT(last, stop);
    EXPECT_EQ(TerminalRestoreProblems(terminal), "") << TerminalDump(terminal);
}

}  // namespace
