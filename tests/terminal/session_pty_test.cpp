// A whole SysOp session with the real program on a real terminal: Configure,
// Install, Uninstall with the auto-deletion, and the files left behind.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

#include "lord_folder.h"
#include "pty_session.h"
#include "scripted_run.h"
#include "support/text_routines.h"

namespace {

bool Waits(PtySession& terminal, const std::string& rowStart) { return WaitForRow(terminal, rowStart); }

// The files the program holds open that no name leads to any more, one a
// line, once it has had a moment to let go of them.
std::string DeletedFilesHeld(const PtySession& terminal)
{
    std::string held;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    do {
        held.clear();
        const std::filesystem::path descriptors = "/proc/" + std::to_string(terminal.Child) + "/fd";
        std::error_code failed;
        for (const auto& entry : std::filesystem::directory_iterator(descriptors, failed)) {
            char target[4096];
            const ssize_t length = readlink(entry.path().c_str(), target, sizeof target - 1);
            const std::string file(target, length > 0 ? static_cast<std::size_t>(length) : 0);
            if (file.size() > 10 && file.compare(file.size() - 10, 10, " (deleted)") == 0) held += file + "\n";
        }
        if (held.empty()) return held;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return held;
}

TEST(SessionPty, ConfigureInstallUninstallWithAutoDeletion)
{
    TempDir programFolder;
    LordFolder lord;
    lord.Write("3RDPARTY.DAT", SampleList);
    lord.Write("LOGNOW.TXT", "news\r\n");
    lord.Write("bar.txt", BoardOfLines(18));
    const std::filesystem::path program = CopyProgramInto(programFolder.Path);
    for (const char* name : {"ZORLA.EXE", "ZORLA.DOC", "FILE_ID.DIZ"}) WriteFileBytes(programFolder.Path / name, "x");
    const std::string folder = std::filesystem::canonical(programFolder.Path).string() + "/";
    const std::string lordFolder = std::filesystem::canonical(lord.Folder.Path).string() + "/";

    PtySession terminal;
    StartProgram(terminal, program, programFolder.Path);  // started in its own folder, as the deletion expects
    ASSERT_TRUE(Waits(terminal, "  Your Choice?")) << TerminalDump(terminal);

    SendKeys(terminal, "c");
    ASSERT_TRUE(Waits(terminal, "  Please enter the name of your BBS")) << TerminalDump(terminal);
    SendKeys(terminal, "the dragon's lair\r");
    ASSERT_TRUE(Waits(terminal, "  Please enter the name of the SysOP on The Dragon's Lair")) << TerminalDump(terminal);
    SendKeys(terminal, "joe sysop\r");
    ASSERT_TRUE(Waits(terminal, "  Would you like clean mode ON (Y/n) ?")) << TerminalDump(terminal);
    SendKeys(terminal, "n");
    ASSERT_TRUE(Waits(terminal, "  Your Choice?")) << TerminalDump(terminal);

    SendKeys(terminal, "i");
    ASSERT_TRUE(Waits(terminal, "  Please specify which directory LORD.EXE is in.")) << TerminalDump(terminal);
    SendKeys(terminal, lordFolder + "\r");
    ASSERT_TRUE(Waits(terminal, "  May I announce")) << TerminalDump(terminal);
    SendKeys(terminal, "\r");
    ASSERT_TRUE(Waits(terminal, "  Successfully installed Zorla's Bistro.")) << TerminalDump(terminal);
    SendKeys(terminal, " ");
    ASSERT_TRUE(Waits(terminal, "  Path to LORD set to  :" + lordFolder)) << TerminalDump(terminal);
    EXPECT_EQ(DeletedFilesHeld(terminal), "");
    EXPECT_EQ(lord.Read("3RDPARTY.DAT"), SampleList + folder + "ZORLA.EXE *\r\n`5Zorla's Bistro`2\r\n");

    // The configuration names LORD's folder on its second line. Named as
    // the program's folder instead, the list is not there, so the directory
    // is asked for in the line editor.
    const std::filesystem::path configuration = programFolder.Path / "ZORLACFG.CFG";
    std::string lines = ReadFileBytes(configuration);
    const std::size_t second = lines.find("\r\n") + 2;
    lines.replace(second, lines.find("\r\n", second) - second, folder);
    WriteFileBytes(configuration, lines);
    SendKeys(terminal, "u");
    ASSERT_TRUE(Waits(terminal, "  Please specify which directory 3RDPARTY.DAT is in.")) << TerminalDump(terminal);
    SendKeys(terminal, lordFolder + "\r");
    ASSERT_TRUE(Waits(terminal, "  Zorla's Bistro was successfully un-installed.")) << TerminalDump(terminal);
    // The replaced list is let go of once the screen shows the result.
    EXPECT_EQ(DeletedFilesHeld(terminal), "");
    SendKeys(terminal, " ");
    ASSERT_TRUE(Waits(terminal, " Press \"$\" to delete.")) << TerminalDump(terminal);
    SendKeys(terminal, "$");
    const ExitStatus status = WaitForExit(terminal);
    EXPECT_EQ(Describe(status), "exit code 0") << TerminalDump(terminal);

    EXPECT_EQ(lord.Read("3RDPARTY.DAT"), SampleList);
    EXPECT_NE(lord.Read("LOGNOW.TXT").find("'`%CLOSED`2' sign"), std::string::npos);
    EXPECT_NE(lord.Read("bar.txt").find("smashed my place up today!"), std::string::npos);
    for (const char* name : {"ZORLA.EXE", "ZORLA.DOC", "FILE_ID.DIZ", "zorlacfg.exe", "ZORLACFG.CFG"})
        EXPECT_FALSE(std::filesystem::exists(programFolder.Path / name)) << name;
    EXPECT_FALSE(lord.Has("ZORLA.CFG"));
    EXPECT_TRUE(lord.Has("LORD.EXE"));
    EXPECT_TRUE(lord.Has("3RDPARTY.DAT"));
    EXPECT_EQ(TerminalRestoreProblems(terminal), "");
    // The last messages stay readable below the user's screen.
    EXPECT_NE(FindRow(terminal, "  ALL DONE.  Goodbye. <SNIFF>"), 0) << TerminalDump(terminal);
}

}  // namespace
