// The real program run from a script: no terminal at all (TERM unset,
// standard input closed or /dev/null, standard output a pipe), plain lines
// on standard output and its exit codes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "lord_folder.h"
#include "pty_session.h"
#include "scripted_run.h"

namespace {

struct Outcome {
    int ExitCode = -1;
    std::string Out;
    std::string Errors;
};

// Runs the copy of the program in `programFolder` with `arguments` (shell
// words) from `folder`, its output through a pipe.
Outcome RunFromScript(const std::filesystem::path& programFolder, const std::string& arguments, const std::string& input,
                      const std::filesystem::path& folder)
{
    TempDir results;
    const std::string out = (results.Path / "out").string();
    const std::string errors = (results.Path / "errors").string();
    const std::string code = (results.Path / "code").string();
    const std::string command = "cd '" + folder.string() + "' && env -u TERM '" + (programFolder / "zorlacfg.exe").string() +
                                "' " + arguments + " " + input + " 2>'" + errors + "' | cat > '" + out +
                                "'; echo ${PIPESTATUS[0]} > '" + code + "'";
    const std::string shell = "bash -c \"" + [&] {
        std::string escaped;
        for (char c : command) {
            if (c == '"' || c == '$' || c == '\\' || c == '`') escaped += '\\';
            escaped += c;
        }
        return escaped;
    }() + "\"";
    EXPECT_EQ(std::system(shell.c_str()), 0);
    Outcome outcome;
    outcome.ExitCode = std::atoi(ReadFileBytes(code).c_str());
    outcome.Out = ReadFileBytes(out);
    outcome.Errors = ReadFileBytes(errors);
    return outcome;
}

TEST(ScriptedCommand, InstallsAndUninstallsWithoutATerminal)
{
    TempDir programFolder;
    CopyProgramInto(programFolder.Path);
    LordFolder lord;
    lord.Write("3RDPARTY.DAT", SampleList);
    lord.Write("bar.txt", BoardOfLines(18));
    const std::string leaf = lord.Folder.Path.filename().string();
    const std::filesystem::path parent = lord.Folder.Path.parent_path();

    // A relative folder without its separator, standard input closed; an
    // option's value after '=' as after a blank.
    const Outcome install = RunFromScript(programFolder.Path, "install " + leaf + " --bbs='my bbs' --sysop 'the sysop' --no-clean",
                                          "<&-", parent);
    EXPECT_EQ(install.ExitCode, 0) << install.Errors;
    EXPECT_EQ(install.Errors, "");
    EXPECT_EQ(install.Out.find('\x1b'), std::string::npos) << "an escape sequence on standard output";
    EXPECT_EQ(install.Out, programFolder.Slash() + "ZORLACFG.CFG: written\n" + lord.Slash() + "ZORLA.CFG: written\n" +
                               lord.Slash() + "3RDPARTY.DAT: entry added at line 6\n" + lord.Slash() +
                               "bar.txt: rotated, keeping 16 of its lines and adding 2\n");
    EXPECT_EQ(ReadFileBytes(programFolder.Path / "ZORLACFG.CFG"),
              programFolder.Slash() + "\r\n" + lord.Stored() + "\r\nMy Bbs\r\nThe Sysop\r\nOFF");

    const Outcome dryRun = RunFromScript(programFolder.Path, "uninstall --dry-run", "</dev/null", parent);
    EXPECT_EQ(dryRun.ExitCode, 0) << dryRun.Errors;
    EXPECT_NE(dryRun.Out.find("3RDPARTY.DAT: would have the entry removed\n"), std::string::npos) << dryRun.Out;
    EXPECT_NE(dryRun.Out.find("\n-`5Zorla's Bistro`2\r\n"), std::string::npos) << dryRun.Out;
    EXPECT_NE(lord.Read("3RDPARTY.DAT").find("Zorla's Bistro"), std::string::npos) << "the dry run changed the list";

    const Outcome uninstall = RunFromScript(programFolder.Path, "uninstall --no-announce", "</dev/null", parent);
    EXPECT_EQ(uninstall.ExitCode, 0) << uninstall.Errors;
    EXPECT_EQ(uninstall.Out, lord.Slash() + "3RDPARTY.DAT: entry removed\n");
    EXPECT_EQ(lord.Read("3RDPARTY.DAT"), SampleList);
}

struct CodeCase {
    const char* Name;
    std::string Arguments;  // LORD stands for the LORD folder
    int ExitCode;
    std::string Told;  // the start of what standard error says
};
void PrintTo(const CodeCase& c, std::ostream* out) { *out << c.Name; }
struct ScriptedCommandCode : ::testing::TestWithParam<CodeCase> {};

TEST_P(ScriptedCommandCode, EndsWithItsCode)
{
    TempDir programFolder;
    CopyProgramInto(programFolder.Path);
    LordFolder lord;
    std::string arguments = GetParam().Arguments;
    if (const std::size_t at = arguments.find("LORD"); at != std::string::npos) arguments.replace(at, 4, lord.Slash());
    const Outcome outcome = RunFromScript(programFolder.Path, arguments, "<&-", lord.Folder.Path);
    EXPECT_EQ(outcome.ExitCode, GetParam().ExitCode) << outcome.Errors;
    EXPECT_EQ(outcome.Out, "");
    EXPECT_EQ(outcome.Errors.rfind("zorlacfg.exe: " + GetParam().Told, 0), 0u) << outcome.Errors;
    EXPECT_EQ(outcome.Errors.find('\x1b'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Codes, ScriptedCommandCode,
                         ::testing::Values(CodeCase{"Usage", "install LORD --bbs x", 64, "--bbs, --sysop and --clean"},
                                           CodeCase{"NoLordExe", "install /nowhere/at/all --bbs x --sysop y --clean", 66,
                                                    "LORD.EXE isn't in there: /nowhere/at/all/LORD.EXE is not found"},
                                           CodeCase{"NoList", "uninstall LORD", 66, "3RDPARTY.DAT isn't in there"},
                                           CodeCase{"NoFolderForList", "uninstall /nowhere/at/all", 66,
                                                    "3RDPARTY.DAT isn't in there: /nowhere/at/all/3rdparty.dat is not found"},
                                           CodeCase{"DosNameWithoutMap", "install C:\\\\LORD --bbs x --sysop y --clean", 65,
                                                    "drive C: is not in the drive map"},
                                           CodeCase{"NoConfiguration", "install LORD", 78, "please configure setup first"}),
                         [](const ::testing::TestParamInfo<CodeCase>& info) { return std::string(info.param.Name); });

}  // namespace
