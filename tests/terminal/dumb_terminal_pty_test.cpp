// The real program on a terminal that cannot place the cursor (TERM=dumb,
// or no TERM at all): it says why on standard error, ends with code 1 and
// leaves the terminal exactly as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <termios.h>

#include "pty_session.h"
#include "scripted_run.h"

namespace {

struct DumbCase {
    const char* Name;
    std::optional<std::string> Term;  // none: not set at all
    const char* Told;
};
void PrintTo(const DumbCase& c, std::ostream* out) { *out << c.Name; }

struct DumbTerminalPty : ::testing::TestWithParam<DumbCase> {};

TEST_P(DumbTerminalPty, SaysWhyOnStandardErrorAndLeavesTheTerminalAlone)
{
    TempDir programFolder;
    TempDir errors;
    PtySession terminal;
    terminal.Environment.push_back({"TERM", GetParam().Term});
    terminal.ErrorFile = errors.Path / "stderr.txt";
    StartProgram(terminal, CopyProgramInto(programFolder.Path), programFolder.Path);
    EXPECT_EQ(Describe(WaitForExit(terminal)), "exit code 1") << TerminalDump(terminal);

    EXPECT_EQ(ReadFileBytes(terminal.ErrorFile),
              std::string("zorlacfg.exe: this terminal cannot place the cursor (") + GetParam().Told +
                  "); run it in a terminal such as xterm, or set TERM\n");
    EXPECT_EQ(terminal.Received, "") << "not a byte on the terminal";
    termios now{};
    ASSERT_EQ(tcgetattr(terminal.Slave, &now), 0);
    const termios& before = terminal.ModesBefore;
    EXPECT_TRUE(now.c_iflag == before.c_iflag && now.c_oflag == before.c_oflag && now.c_cflag == before.c_cflag &&
                now.c_lflag == before.c_lflag && std::memcmp(now.c_cc, before.c_cc, sizeof now.c_cc) == 0)
        << "the terminal's modes were changed";
}

INSTANTIATE_TEST_SUITE_P(DumbTerminals, DumbTerminalPty,
                         ::testing::Values(DumbCase{"Dumb", "dumb", "TERM=dumb"},
                                           DumbCase{"Unset", std::nullopt, "TERM is not set"},
                                           DumbCase{"Empty", "", "TERM is not set"}),
                         [](const ::testing::TestParamInfo<DumbCase>& info) { return std::string(info.param.Name); });

}  // namespace
