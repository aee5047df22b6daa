// The real program on a real terminal: --help and --version answered without
// touching the terminal, and a runtime error's reason told below the final
// screen once the terminal is given back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <utmp.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "lord_folder.h"
#include "pty_session.h"
#include "scripted_run.h"

namespace {

struct AnswerRun {
    std::string Output;  // everything the program wrote on the terminal
    int ExitCode = -1;
    bool ModesKept = false;
};

bool SameModes(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag && a.c_cflag == b.c_cflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Starts the program with `argument` on a pseudo-terminal of its own and
// reads all it writes until it ends.
AnswerRun RunWithArgument(const std::filesystem::path& program, const char* argument)
{
    AnswerRun run;
    int master = -1, slave = -1;
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 25;
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
        ADD_FAILURE() << "openpty: " << std::strerror(errno);
        return run;
    }
    termios before{};
    tcgetattr(slave, &before);
    const pid_t child = fork();
    if (child == 0) {
        close(master);
        login_tty(slave);
        setenv("TERM", "xterm-256color", 1);
        execl(program.c_str(), program.c_str(), argument, static_cast<char*>(nullptr));
        _exit(127);
    }
    // The test keeps the slave open, so the end shows as the child's exit:
    // then whatever is still buffered is read.
    const auto giveUp = std::chrono::steady_clock::now() + PtyTimeout;
    bool ended = false;
    while (std::chrono::steady_clock::now() < giveUp) {
        pollfd wait{master, POLLIN, 0};
        if (poll(&wait, 1, 50) > 0) {
            char buffer[4096];
            const ssize_t got = read(master, buffer, sizeof buffer);
            if (got > 0) run.Output.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        if (ended) break;
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            ended = true;
            run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
    }
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        ADD_FAILURE() << "still running: " << run.Output;
    }
    termios after{};
    tcgetattr(slave, &after);
    run.ModesKept = SameModes(before, after);
    close(master);
    close(slave);
    return run;
}

struct AnswerCase {
    const char* Argument;
    const char* Expected;  // a text the answer holds
};

class CommandLinePty : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(CommandLinePty, AnswersWithoutTouchingTheTerminal)
{
    TempDir folder;
    const std::filesystem::path program = CopyProgramInto(folder.Path);
    const AnswerRun run = RunWithArgument(program, GetParam().Argument);
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_NE(run.Output.find(GetParam().Expected), std::string::npos) << run.Output;
    // Plain text: no escape sequence, so no alternate screen, colour or cursor change.
    EXPECT_EQ(run.Output.find('\x1b'), std::string::npos) << run.Output;
    EXPECT_TRUE(run.ModesKept);
    // Nothing written beside the program: it did not start its menu.
    EXPECT_FALSE(std::filesystem::exists(folder.Path / "ZORLACFG.CFG"));
}

INSTANTIATE_TEST_SUITE_P(Answers, CommandLinePty,
                         ::testing::Values(AnswerCase{"--help", "Usage: zorlacfg.exe [--help | --version]"},
                                           AnswerCase{"-h", "Escape first goes back to the menu"},
                                           AnswerCase{"--version", "zorlacfg.exe (Zorla's Bistro CONFIG) 1.2"},
                                           AnswerCase{"-V", "1.2"}),
                         [](const auto& info) {
                             std::string name;
                             for (const char* c = info.param.Argument; *c != '\0'; ++c)
                                 if (*c != '-') name += *c;
                             return name + (info.param.Argument[1] == '-' ? "Long" : "Short");
                         });

TEST(StopReasonPty, TheReasonFollowsTheFinalScreenOnceTheTerminalIsBack)
{
    TempDir programFolder;
    LordFolder lord;
    lord.Write("3RDPARTY.DAT", SampleList);
    const std::filesystem::path program = CopyProgramInto(programFolder.Path);
    std::filesystem::create_directory(programFolder.Path / "ZORLACFG.CFG");
    const std::string folder = std::filesystem::canonical(programFolder.Path).string() + "/";

    PtySession terminal;
    StartProgram(terminal, program, programFolder.Path);
    ASSERT_TRUE(WaitForRow(terminal, "  Your Choice?")) << TerminalDump(terminal);
    SendKeys(terminal, "c");
    ASSERT_TRUE(WaitForRow(terminal, "  Please enter the name of your BBS")) << TerminalDump(terminal);
    SendKeys(terminal, "bbs\r");
    ASSERT_TRUE(WaitForRow(terminal, "  Please enter the name of the SysOP")) << TerminalDump(terminal);
    SendKeys(terminal, "sysop\r");
    ASSERT_TRUE(WaitForRow(terminal, "  Would you like clean mode ON (Y/n) ?")) << TerminalDump(terminal);
    SendKeys(terminal, "y");
    ASSERT_TRUE(WaitForRow(terminal, "  Your Choice?")) << TerminalDump(terminal);
    SendKeys(terminal, "i");
    ASSERT_TRUE(WaitForRow(terminal, "  Please specify which directory LORD.EXE is in.")) << TerminalDump(terminal);
    SendKeys(terminal, lord.Slash() + "\r");
    const ExitStatus status = WaitForExit(terminal);
    ASSERT_TRUE(status.Ended) << TerminalDump(terminal);
    EXPECT_EQ(status.Code, 5) << Describe(status);
    EXPECT_EQ(TerminalRestoreProblems(terminal), "");

    const std::string reason = "zorlacfg.exe: cannot write " + folder + "ZORLACFG.CFG: Is a directory";
    // After the main screen is back: the final rows, then the reason on a row of its own.
    const std::size_t leave = terminal.Received.rfind("\x1b[?1049l");
    const std::size_t said = terminal.Received.find(reason + "\r\n");
    ASSERT_NE(said, std::string::npos) << terminal.Received;
    EXPECT_LT(leave, said);
    int reasonRow = 0;
    for (int row = 1; row <= 25 && reasonRow == 0; ++row)
        if (RowText(terminal, row).rfind("zorlacfg.exe: cannot write ", 0) == 0) reasonRow = row;
    ASSERT_GT(reasonRow, 1) << TerminalDump(terminal);
    EXPECT_NE(RowText(terminal, reasonRow - 1).find("Runtime error 005 at "), std::string::npos)
        << TerminalDump(terminal);
    EXPECT_FALSE(terminal.AlternateScreen);
}

}  // namespace
