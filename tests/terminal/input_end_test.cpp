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

// The program copied into `folder`, `keys` all of its standard input.
PipedRun RunWithKeys(const std::filesystem::path& folder, const std::string& keys)
{
    return RunPiped(CopyProgramInto(folder), nullptr, keys);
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
