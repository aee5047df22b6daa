// The real program whose keys run out: it stops as Ctrl-C stops it (^C,
// exit code 255), and once the terminal is given back standard error says
// why, which a real Ctrl-C never needs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include "pty_session.h"
#include "scripted_run.h"

namespace {

const std::string InputEndedLine = "zorlacfg.exe: the input ended (standard input gave no more keys)\n";

struct PipedRun {
    int ExitCode = -1;  // -1: killed, or ended by a signal
    std::string Output;
    std::string Errors;
};

// Runs the program in `folder` with `keys` as all of its standard input,
// through a pipe that the test then closes; output and errors to files.
PipedRun RunWithKeys(const std::filesystem::path& folder, const std::string& keys)
{
    PipedRun run;
    const std::filesystem::path program = CopyProgramInto(folder);
    const std::filesystem::path output = folder / "stdout.txt", errors = folder / "stderr.txt";
    int keyPipe[2];
    if (pipe(keyPipe) != 0) {
        ADD_FAILURE() << "pipe";
        return run;
    }
    const pid_t child = fork();
    if (child == 0) {
        dup2(keyPipe[0], STDIN_FILENO);
        close(keyPipe[0]);
        close(keyPipe[1]);
        const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        setenv("TERM", "xterm-256color", 1);
        if (chdir(folder.c_str()) != 0) _exit(126);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(keyPipe[0]);
    if (!keys.empty() && write(keyPipe[1], keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
        ADD_FAILURE() << "could not send the keys";
    close(keyPipe[1]);
    const auto giveUp = std::chrono::steady_clock::now() + PtyTimeout;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) != child) {
        if (std::chrono::steady_clock::now() > giveUp) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            ADD_FAILURE() << "still running after its input ended";
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (WIFEXITED(status)) run.ExitCode = WEXITSTATUS(status);
    run.Output = ReadFileBytes(output);
    run.Errors = ReadFileBytes(errors);
    return run;
}

struct KeysCase {
    const char* Name;
    std::string Keys;
    std::string Told;  // all of standard error
};
void PrintTo(const KeysCase& c, std::ostream* out) { *out << c.Name; }

struct InputEnd : ::testing::TestWithParam<KeysCase> {};

TEST_P(InputEnd, StopsAsCtrlCAndSaysWhyOnlyWhenTheKeysRanOut)
{
    TempDir folder;
    const PipedRun run = RunWithKeys(folder.Path, GetParam().Keys);
    EXPECT_EQ(run.ExitCode, 255);
    EXPECT_EQ(run.Errors, GetParam().Told);
    // The final screen, written after the terminal's modes are given back,
    // shows the ^C of a Ctrl-C, whichever it was.
    const std::size_t back = run.Output.rfind("\x1b[?1049l");
    ASSERT_NE(back, std::string::npos) << run.Output;
    EXPECT_NE(run.Output.find("^C", back), std::string::npos) << run.Output.substr(back);
}

INSTANTIATE_TEST_SUITE_P(PipedKeys, InputEnd,
                         ::testing::Values(KeysCase{"NoKeys", "", InputEndedLine},
                                           KeysCase{"InUninstallsLineEditor", "u", InputEndedLine},
                                           // Ctrl-C itself, sent down the pipe before it runs dry.
                                           KeysCase{"CtrlCFirst", "\x03", ""}),
                         [](const ::testing::TestParamInfo<KeysCase>& info) { return std::string(info.param.Name); });

TEST(InputEndPty, CtrlCOnTheTerminalSaysNothingOnStandardError)
{
    TempDir programFolder;
    TempDir errors;
    PtySession terminal;
    terminal.ErrorFile = errors.Path / "stderr.txt";
    StartProgram(terminal, CopyProgramInto(programFolder.Path), programFolder.Path);
    ASSERT_TRUE(WaitForRow(terminal, "  Your Choice?")) << TerminalDump(terminal);
    SendKeys(terminal, "\x03");
    EXPECT_EQ(Describe(WaitForExit(terminal)), "exit code 255") << TerminalDump(terminal);
    EXPECT_TRUE(HasRow(terminal, "  Your Choice? ^C")) << TerminalDump(terminal);
    EXPECT_EQ(ReadFileBytes(terminal.ErrorFile), "");
}

}  // namespace
