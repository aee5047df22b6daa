// The real program started with a word or option it does not know: it says
// so on standard error, ends with 64 (BSD's EX_USAGE) and never takes the
// terminal over.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <termios.h>

#include "pty_session.h"
#include "scripted_run.h"

namespace {

struct UsageCase {
    const char* Name;
    std::string Arguments;  // as a shell would be given them
    std::string Told;       // all that standard error must hold
};
void PrintTo(const UsageCase& c, std::ostream* out) { *out << c.Name; }

struct CommandLineUsage : ::testing::TestWithParam<UsageCase> {};

TEST_P(CommandLineUsage, SaysWhatWasNotUnderstoodAndLeavesTheTerminalAlone)
{
    TempDir programFolder;
    TempDir errors;
    CopyProgramInto(programFolder.Path);
    // The harness starts a program without arguments: a shell passes them on.
    const std::filesystem::path starter = programFolder.Path / "start.sh";
    WriteFileBytes(starter, "#!/bin/sh\nexec ./zorlacfg.exe " + GetParam().Arguments + "\n");
    std::filesystem::permissions(starter, std::filesystem::perms::owner_all);

    PtySession terminal;
    terminal.ErrorFile = errors.Path / "stderr.txt";
    StartProgram(terminal, starter, programFolder.Path);
    EXPECT_EQ(Describe(WaitForExit(terminal)), "exit code 64") << TerminalDump(terminal);

    EXPECT_EQ(ReadFileBytes(terminal.ErrorFile), GetParam().Told + "; zorlacfg.exe --help tells the usage\n");
    // Standard output is the terminal: no screen, no mode, no colour.
    EXPECT_EQ(terminal.Received, "") << "not a byte on the terminal";
    termios now{};
    ASSERT_EQ(tcgetattr(terminal.Slave, &now), 0);
    const termios& before = terminal.ModesBefore;
    EXPECT_TRUE(now.c_iflag == before.c_iflag && now.c_oflag == before.c_oflag && now.c_cflag == before.c_cflag &&
                now.c_lflag == before.c_lflag && std::memcmp(now.c_cc, before.c_cc, sizeof now.c_cc) == 0)
        << "the terminal's modes were changed";
    EXPECT_FALSE(std::filesystem::exists(programFolder.Path / "ZORLACFG.CFG"));
}

INSTANTIATE_TEST_SUITE_P(
    Misuse, CommandLineUsage,
    ::testing::Values(UsageCase{"UnknownOption", "--bogus", "zorlacfg.exe: unknown option \"--bogus\""},
                      UsageCase{"UnknownWord", "frobnicate", "zorlacfg.exe: unknown word \"frobnicate\""},
                      // The whole line is read before anything is answered.
                      UsageCase{"AfterAnAnswer", "--version frobnicate", "zorlacfg.exe: unknown word \"frobnicate\""},
                      UsageCase{"AnOptionWithAValue", "--help=all", "zorlacfg.exe: unknown option \"--help=all\""},
                      // What the SysOp typed goes to the terminal, escaped.
                      UsageCase{"ControlBytes", "\"$(printf 'x\\033[2J')\"",
                                "zorlacfg.exe: unknown word \"x\\033[2J\""}),
    [](const ::testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.Name); });

}  // namespace
