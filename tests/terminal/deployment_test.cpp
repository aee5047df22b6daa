// The warning when root runs a program file that another user could replace:
// the real program run as root from folders of various owners and modes,
// and the rules of who can replace it checked on real folders.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "pty_session.h"
#include "runtime/deployment.h"
#include "scripted_run.h"

namespace {

constexpr uid_t Nobody = 65534;
constexpr gid_t NoGroup = 65534;

std::string GroupName(gid_t id)
{
    const group* found = getgrgid(id);
    return found != nullptr ? found->gr_name : std::to_string(id);
}

// The program without a terminal, as root or wholly as `asUser`.
PipedRun RunWithoutTerminal(const std::filesystem::path& program, const char* argument, const std::string& keys,
                            uid_t asUser = 0)
{
    return RunPiped(program, argument, keys, asUser, NoGroup);
}

std::string Slashed(const std::filesystem::path& folder) { return folder.string() + "/"; }

#define SKIP_UNLESS_ROOT()                                                                \
    if (geteuid() != 0) GTEST_SKIP() << "needs root: chown, and the warning is for root"

struct RealProgram : ::testing::Test {
    TempDir Outer;
    std::filesystem::path Folder;
    std::filesystem::path Program;
    void SetUp() override
    {
        SKIP_UNLESS_ROOT();
        // Outer is root's and private, so only the folder's own owner and mode count.
        chmod(Outer.Path.c_str(), 0700);
        Folder = Outer.Path / "zorla";
        std::filesystem::create_directory(Folder);
        chmod(Folder.c_str(), 0755);
        Program = CopyProgramInto(Folder);
    }
};

TEST_F(RealProgram, AFolderOwnedByAnotherUserIsWarnedOfByName)
{
    ASSERT_EQ(chown(Folder.c_str(), Nobody, NoGroup), 0);
    const PipedRun run = RunWithoutTerminal(Program, nullptr, "q");
    EXPECT_EQ(run.ExitCode, 0) << run.Errors;
    EXPECT_EQ(run.Errors, "zorlacfg.exe: warning: " + Program.string() + " can be replaced by user nobody (it owns " +
                              Slashed(Folder) + "); run as root only a copy kept where only root can write (e.g. a " +
                              "root-owned " + Folder.string() + ", mode 755), or run the program as the BBS user " +
                              "(sudo -u nobody " + Program.string() + ")\n");
}

// Started through the BBS user's link to its folder: the program file is
// root's, but the user chooses what the link leads to.
TEST_F(RealProgram, ALinkOfAnotherUsersOnTheGivenPathIsWarnedOf)
{
    const std::filesystem::path link = Outer.Path / "bbs-link";
    std::filesystem::create_directory_symlink(Folder, link);
    ASSERT_EQ(lchown(link.c_str(), Nobody, NoGroup), 0);
    const PipedRun run = RunWithoutTerminal(link / "zorlacfg.exe", nullptr, "q");
    EXPECT_EQ(run.ExitCode, 0) << run.Errors;
    EXPECT_EQ(run.Errors.rfind("zorlacfg.exe: warning: " + (link / "zorlacfg.exe").string() + " can be replaced by user nobody (it owns " +
                                   Slashed(link) + ")",
                               0),
              0u)
        << run.Errors;
}

TEST_F(RealProgram, RootsOwnFoldersGiveNoWarning)
{
    const PipedRun run = RunWithoutTerminal(Program, nullptr, "q");
    EXPECT_EQ(run.ExitCode, 0) << run.Errors;
    EXPECT_EQ(run.Errors, "");
}

TEST_F(RealProgram, AGroupThatMayWriteTheFolderIsNamed)
{
    ASSERT_EQ(chown(Folder.c_str(), 0, NoGroup), 0);
    ASSERT_EQ(chmod(Folder.c_str(), 0775), 0);
    const PipedRun run = RunWithoutTerminal(Program, nullptr, "q");
    EXPECT_EQ(run.ExitCode, 0) << run.Errors;
    EXPECT_EQ(run.Errors.rfind("zorlacfg.exe: warning: " + Program.string() + " can be replaced by group " +
                                   GroupName(NoGroup) + " (its members can write " + Slashed(Folder) + "); ",
                               0),
              0u)
        << run.Errors;
    EXPECT_EQ(run.Errors.find("sudo"), std::string::npos) << "no user to run it as: " << run.Errors;
}

TEST_F(RealProgram, TheWarningFollowsTheStopReasonAndKeepsTheExitCode)
{
    ASSERT_EQ(chown(Folder.c_str(), Nobody, NoGroup), 0);
    // An unwritable configuration file: Install ends in runtime error 5.
    std::filesystem::create_directory(Folder / "ZORLACFG.CFG");
    TempDir lord;
    WriteFileBytes(lord.Path / "LORD.EXE", "MZ");
    const PipedRun run = RunWithoutTerminal(Program, nullptr, "cbbs\rsysop\ryi" + Slashed(lord.Path) + "\rq");
    EXPECT_EQ(run.ExitCode, 5) << run.Output;
    const std::string reason = "zorlacfg.exe: cannot write " + Slashed(Folder) + "ZORLACFG.CFG: Is a directory\n";
    EXPECT_EQ(run.Errors.rfind(reason + "zorlacfg.exe: warning: " + Program.string() + " can be replaced by user nobody", 0), 0u)
        << run.Errors;
}

TEST_F(RealProgram, TheWarningStandsWhenUninstallDeletesTheProgramFile)
{
    ASSERT_EQ(chown(Folder.c_str(), Nobody, NoGroup), 0);
    TempDir lord;
    WriteFileBytes(lord.Path / "LORD.EXE", "MZ");
    WriteFileBytes(lord.Path / "3RDPARTY.DAT", ";LORD 3rd party list\r\n" + Slashed(Folder) + "ZORLA.EXE *\r\n`5Zorla's Bistro`2\r\n");
    PtySession session;
    session.ErrorFile = Outer.Path / "errors.txt";
    StartProgram(session, Program, Folder);
    ASSERT_TRUE(WaitForRow(session, "  Your Choice?")) << TerminalDump(session);
    SendKeys(session, "u");
    ASSERT_TRUE(WaitForRow(session, "  Directory :")) << TerminalDump(session);
    SendKeys(session, Slashed(lord.Path) + "\r");
    ASSERT_TRUE(WaitForRow(session, "<MORE>")) << TerminalDump(session);
    SendKeys(session, " ");
    ASSERT_TRUE(WaitUntil(session, [](const PtySession& s) { return s.Received.find("to delete.") != std::string::npos; }))
        << TerminalDump(session);
    SendKeys(session, "$");
    ASSERT_TRUE(WaitUntil(session, [](const PtySession& s) { return s.Received.find("\"zorlacfg.exe\"....") != std::string::npos; }))
        << TerminalDump(session);
    SendKeys(session, "q");
    const ExitStatus status = WaitForExit(session);
    EXPECT_EQ(status.Code, 0) << Describe(status) << TerminalDump(session);
    EXPECT_FALSE(std::filesystem::exists(Program));
    // Looked at while the file was there: the warning names it all the same.
    EXPECT_EQ(ReadFileBytes(session.ErrorFile).rfind("zorlacfg.exe: warning: " + Program.string() + " can be replaced by user nobody (it owns " + Slashed(Folder) + ")", 0), 0u)
        << ReadFileBytes(session.ErrorFile);
}

TEST_F(RealProgram, NoWarningWithoutRootOrForTheHelpAndVersion)
{
    ASSERT_EQ(chown(Folder.c_str(), Nobody, NoGroup), 0);
    // The outer folder must let the user reach the program.
    ASSERT_EQ(chmod(Outer.Path.c_str(), 0755), 0);
    const PipedRun asNobody = RunWithoutTerminal(Program, nullptr, "q", Nobody);
    EXPECT_EQ(asNobody.ExitCode, 0) << asNobody.Errors;
    EXPECT_EQ(asNobody.Errors, "");
    for (const char* argument : {"--help", "-h", "--version", "-V"}) {
        const PipedRun answered = RunWithoutTerminal(Program, argument, "");
        EXPECT_EQ(answered.ExitCode, 0) << argument;
        EXPECT_EQ(answered.Errors, "") << argument;
        EXPECT_NE(answered.Output.find("zorlacfg.exe"), std::string::npos) << argument;
    }
}

// The rules, on the program file's path as the runtime gives it.
struct DeploymentCase {
    const char* Name;
    // Shapes `folder` (root's 0755, under a private folder of root's) and the
    // program file in it.
    std::function<void(const std::filesystem::path& folder, const std::filesystem::path& program)> Arrange;
    const char* Said;  // the start of what follows "can be replaced by"; null: no warning
};
void PrintTo(const DeploymentCase& c, std::ostream* out) { *out << c.Name; }

struct ReplaceableProgram : ::testing::TestWithParam<DeploymentCase> {};

TEST_P(ReplaceableProgram, WhoCanReplaceItIsSaid)
{
    SKIP_UNLESS_ROOT();
    TempDir outer;
    chmod(outer.Path.c_str(), 0700);
    const std::filesystem::path folder = outer.Path / "bbs" / "zorla";
    std::filesystem::create_directories(folder);
    chmod(folder.parent_path().c_str(), 0755);
    chmod(folder.c_str(), 0755);
    const std::filesystem::path program = folder / "zorlacfg.exe";
    WriteFileBytes(program, "program");
    chmod(program.c_str(), 0755);
    GetParam().Arrange(folder, program);

    std::string expected;
    if (GetParam().Said != nullptr) {
        expected = GetParam().Said;
        for (std::size_t at; (at = expected.find("$FOLDER")) != std::string::npos;) expected.replace(at, 7, folder.string());
        for (std::size_t at; (at = expected.find("$PROGRAM")) != std::string::npos;) expected.replace(at, 8, program.string());
        for (std::size_t at; (at = expected.find("$ABOVE")) != std::string::npos;) expected.replace(at, 6, folder.parent_path().string());
        for (std::size_t at; (at = expected.find("$NOGROUP")) != std::string::npos;) expected.replace(at, 8, GroupName(NoGroup));
    }
    const std::string warning = ReplaceableProgramWarning(program.string());
    const std::string start = "zorlacfg.exe: warning: " + program.string() + " can be replaced by ";
    if (expected.empty()) {
        EXPECT_EQ(warning, "");
    } else {
        EXPECT_EQ(warning.rfind(start, 0), 0u) << warning;
        EXPECT_EQ(warning.substr(std::min(start.size(), warning.size()), expected.size()), expected) << warning;
    }
}

void Owner(const std::filesystem::path& path, uid_t user, gid_t group) { ASSERT_EQ(chown(path.c_str(), user, group), 0); }

// An access ACL as setfacl leaves it: the owner rwx, user nobody with
// `named`, the owning group r-x, the mask `mask`, others r-x.
void Acl(const std::filesystem::path& path, unsigned named, unsigned mask)
{
    std::string acl;
    const auto put = [&acl](unsigned value, int bytes) {
        for (int i = 0; i < bytes; ++i) acl += static_cast<char>((value >> (8 * i)) & 0xff);
    };
    put(2, 4);
    const unsigned none = 0xffffffffu;
    const unsigned entries[][3] = {{0x01, 07, none}, {0x02, named, Nobody}, {0x04, 05, none}, {0x10, mask, none}, {0x20, 05, none}};
    for (const auto& entry : entries) {
        put(entry[0], 2);
        put(entry[1], 2);
        put(entry[2], 4);
    }
    if (setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
        GTEST_SKIP() << "this file system keeps no ACLs: " << std::strerror(errno);
}
void Mode(const std::filesystem::path& path, mode_t mode) { ASSERT_EQ(chmod(path.c_str(), mode), 0); }

INSTANTIATE_TEST_SUITE_P(
    Rules, ReplaceableProgram,
    ::testing::Values(
        DeploymentCase{"RootsFoldersAndFile", [](auto&, auto&) {}, nullptr},
        DeploymentCase{"FileOfAnotherUser", [](auto&, auto& program) { Owner(program, Nobody, NoGroup); },
                       "user nobody (it owns $PROGRAM)"},
        DeploymentCase{"UserWithoutAName", [](auto& folder, auto&) { Owner(folder, 54321, 54321); },
                       "user 54321 (it owns $FOLDER/); run as root only a copy kept where only root can write (e.g. a "
                       "root-owned $FOLDER, mode 755), or run the program as the BBS user (sudo -u '#54321' $PROGRAM)"},
        DeploymentCase{"FolderAboveOfAnotherUser", [](auto& folder, auto&) { Owner(folder.parent_path(), Nobody, NoGroup); },
                       "user nobody (it owns $ABOVE/); "},
        DeploymentCase{"FileAnyoneMayWrite", [](auto&, auto& program) { Mode(program, 0757); },
                       "any user (anyone can write $PROGRAM)"},
        DeploymentCase{"FolderAnyoneMayWrite", [](auto& folder, auto&) { Mode(folder, 0777); },
                       "any user (anyone can write $FOLDER/)"},
        DeploymentCase{"StickyFolderAnyoneMayWriteOverRootsFile", [](auto& folder, auto&) { Mode(folder, 01777); }, nullptr},
        DeploymentCase{"StickyFolderAnyoneMayWriteOverAnotherUsersFile",
                       [](auto& folder, auto& program) {
                           Mode(folder, 01777);
                           Owner(program, Nobody, NoGroup);
                       },
                       "user nobody (it owns $PROGRAM)"},
        DeploymentCase{"StickyFolderAboveAnotherUsersFolder",
                       [](auto& folder, auto&) {
                           Mode(folder.parent_path(), 01777);
                           Owner(folder, Nobody, NoGroup);
                       },
                       "user nobody (it owns $FOLDER/)"},
        DeploymentCase{"FileOfAnotherGroupMayWrite",
                       [](auto&, auto& program) {
                           Owner(program, 0, NoGroup);
                           Mode(program, 0775);
                       },
                       "group $NOGROUP (its members can write $PROGRAM)"},
        DeploymentCase{"FolderOfRootsGroupMayWrite", [](auto& folder, auto&) { Mode(folder, 0775); }, nullptr},
        DeploymentCase{"FolderOfAnotherGroupNotWritable", [](auto& folder, auto&) { Owner(folder, 0, NoGroup); }, nullptr},
        // setfacl -m u:nobody:rwx: the mode bits stay 0775 of root's group.
        DeploymentCase{"AclEntryOfAnotherUser", [](auto& folder, auto&) { Acl(folder, 07, 07); },
                       "user nobody (an ACL entry lets it write $FOLDER/); "},
        DeploymentCase{"AclEntryKeptOutByTheMask", [](auto& folder, auto&) { Acl(folder, 07, 05); }, nullptr}),
    [](const ::testing::TestParamInfo<DeploymentCase>& info) { return std::string(info.param.Name); });

}  // namespace
