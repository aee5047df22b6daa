// A dry run tells what the real run then does: the real program run from a
// script, as the BBS user against a folder it cannot write, deleting the
// add-on's files (a program file is no text), and naming only files whose
// bytes would change.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lord_folder.h"
#include "pty_session.h"
#include "scripted_run.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t Nobody = 65534;
constexpr gid_t NoGroup = 65534;

struct DryRunTruth : ::testing::Test {
    TempDir ProgramFolder;
    LordFolder Lord;
    fs::path Program = CopyProgramInto(ProgramFolder.Path);

    PipedRun Run(std::vector<std::string> words, uid_t asUser = 0) { return RunPiped(Program, words, "", asUser, NoGroup); }
    std::vector<std::string> Install(bool dry) const
    {
        std::vector<std::string> words = {"install", Lord.Slash(), "--bbs", "b", "--sysop", "s", "--clean", "--no-announce"};
        if (dry) words.push_back("--dry-run");
        return words;
    }
};

TEST_F(DryRunTruth, SaysWhatTheRealRunWouldBeRefused)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to hand the folders to another user";
    // The BBS user's LORD folder; the add-on's folder root's, which that user
    // may not write.
    Lord.Write("3RDPARTY.DAT", SampleList);
    for (const auto& entry : fs::directory_iterator(Lord.Folder.Path)) ASSERT_EQ(chown(entry.path().c_str(), Nobody, NoGroup), 0);
    ASSERT_EQ(chown(Lord.Folder.Path.c_str(), Nobody, NoGroup), 0);
    ASSERT_EQ(chmod(ProgramFolder.Path.c_str(), 0755), 0);

    const PipedRun dry = Run(Install(true), Nobody);
    const PipedRun real = Run(Install(false), Nobody);
    EXPECT_EQ(real.ExitCode, 5) << real.Errors;
    EXPECT_EQ(dry.ExitCode, real.ExitCode) << dry.Output << dry.Errors;
    EXPECT_NE(dry.Errors.find(ProgramFolder.Slash() + "ZORLACFG.CFG: would fail: Permission denied"), std::string::npos)
        << dry.Errors;
    EXPECT_EQ(dry.Output.find("would be written"), std::string::npos) << dry.Output;
    EXPECT_EQ(Lord.Read("3RDPARTY.DAT"), SampleList);
}

TEST_F(DryRunTruth, AProgramFileIsShownAsBinary)
{
    Lord.Write("3RDPARTY.DAT", SampleList);
    ASSERT_EQ(Run(Install(false)).ExitCode, 0);
    const PipedRun dry = Run({"uninstall", "--no-announce", "--delete-files", "--dry-run"});
    EXPECT_EQ(dry.ExitCode, 0) << dry.Errors;
    const std::string program = (fs::canonical(ProgramFolder.Path) / "zorlacfg.exe").string().substr(1);
    EXPECT_NE(dry.Output.find("\nBinary files a/" + program + " and /dev/null differ\n"), std::string::npos) << dry.Output;
    // A text file deleted is still a diff of its lines.
    EXPECT_NE(dry.Output.find("+++ /dev/null"), std::string::npos);
    EXPECT_LT(dry.Output.size(), 4096u) << "the program file printed as lines";
    EXPECT_TRUE(fs::exists(Program));
}

TEST_F(DryRunTruth, NamesOnlyTheFilesWhoseBytesWouldChange)
{
    Lord.Write("3RDPARTY.DAT", SampleList);
    ASSERT_EQ(Run(Install(false)).ExitCode, 0);
    // The entry taken out by hand: the configuration is as the install
    // would write it again.
    Lord.Write("3RDPARTY.DAT", SampleList);
    const PipedRun dry = Run(Install(true));
    EXPECT_EQ(dry.ExitCode, 0) << dry.Errors;
    EXPECT_EQ(dry.Output.find("ZORLACFG.CFG"), std::string::npos) << dry.Output;
    EXPECT_EQ(dry.Output.find("ZORLA.CFG"), std::string::npos) << dry.Output;
    EXPECT_NE(dry.Output.find("3RDPARTY.DAT: would get the entry at line 6\n"), std::string::npos) << dry.Output;
}

}  // namespace

namespace {

// A folder named with the terminal's clipboard escape, a news line with a
// clear-screen: on a terminal none of it is obeyed; through a pipe the diff
// holds the news line as it stands, so that patch applies it, while the
// names in its heads are escaped.
TEST(DryRunOnATerminal, EscapesWhatItShows)
{
    TempDir programFolder;
    const std::filesystem::path program = CopyProgramInto(programFolder.Path);
    TempDir base;
    const std::filesystem::path lord = base.Path / "lord\x1b]52;c;cHduZWQ=\x07";
    std::filesystem::create_directories(lord);
    WriteFileBytes(lord / "LORD.EXE", "MZ");
    WriteFileBytes(lord / "3RDPARTY.DAT", SampleList);
    WriteFileBytes(lord / "LOGNOW.TXT", "news \x1b[2J of the day\r\n");
    const std::vector<std::string> words = {"install", lord.string(), "--bbs", "b", "--sysop", "s", "--clean", "--dry-run"};

    PtySession terminal;
    terminal.Arguments = words;
    StartProgram(terminal, program, base.Path);
    EXPECT_EQ(Describe(WaitForExit(terminal)), "exit code 0") << TerminalDump(terminal);
    EXPECT_EQ(terminal.Received.find("\x1b]52"), std::string::npos);
    EXPECT_EQ(terminal.Received.find("\x1b[2J"), std::string::npos);
    EXPECT_NE(terminal.Received.find("\\033]52;c;cHduZWQ=\\007"), std::string::npos) << terminal.Received;
    EXPECT_NE(terminal.Received.find(" news \\033[2J of the day"), std::string::npos) << terminal.Received;

    const PipedRun piped = RunPiped(program, words, "");
    EXPECT_EQ(piped.ExitCode, 0) << piped.Errors;
    // The heads name the files escaped; the lines (ZORLA.CFG names the
    // folder) stand as the files hold them.
    for (const std::string head : {"\n--- ", "\n+++ "})
        for (std::size_t at = piped.Output.find(head); at != std::string::npos; at = piped.Output.find(head, at + 1))
            EXPECT_EQ(piped.Output.substr(at + 1, piped.Output.find('\n', at + 1) - at - 1).find('\x1b'), std::string::npos)
                << piped.Output;
    EXPECT_NE(piped.Output.find("+++ b" + base.Path.string() + "/lord\\033]52;c;cHduZWQ=\\007/LOGNOW.TXT\n"), std::string::npos)
        << piped.Output;
    EXPECT_NE(piped.Output.find("\n news \x1b[2J of the day\r\n"), std::string::npos) << piped.Output;
}

}  // namespace

#include <sys/inotify.h>

namespace {

// Run as root with TMPDIR in another user's folder (after su, or with
// pam_tmpdir), the dry run's copies of root's files are made where that user
// cannot swap them: not there, but in /tmp.
TEST(DryRunAsRoot, MakesItsFolderWhereNoOtherUserCanSwapIt)
{
    if (geteuid() != 0) GTEST_SKIP() << "the rule is root's";
    TempDir programFolder;
    const std::filesystem::path program = CopyProgramInto(programFolder.Path);
    LordFolder lord;
    lord.Write("3RDPARTY.DAT", SampleList);
    TempDir usersTemporary;
    ASSERT_EQ(chown(usersTemporary.Path.c_str(), Nobody, NoGroup), 0);
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, usersTemporary.Path.c_str(), IN_CREATE), 0);

    const char* before = std::getenv("TMPDIR");
    const std::string kept = before != nullptr ? before : "";
    setenv("TMPDIR", usersTemporary.Path.c_str(), 1);
    const PipedRun dry = RunPiped(program, {"install", lord.Slash(), "--bbs", "b", "--sysop", "s", "--clean", "--dry-run"}, "");
    if (before != nullptr) setenv("TMPDIR", kept.c_str(), 1);
    else unsetenv("TMPDIR");

    EXPECT_EQ(dry.ExitCode, 0) << dry.Errors;
    EXPECT_NE(dry.Output.find("3RDPARTY.DAT: would get the entry"), std::string::npos) << dry.Output;
    // The harness's own capture folder is made there too (it follows TMPDIR).
    alignas(inotify_event) char events[8192];
    const ssize_t count = read(watch, events, sizeof events);
    for (ssize_t at = 0; at < count;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        const std::string name = event->len > 0 ? event->name : "";
        EXPECT_NE(name.rfind("zorlacfg-dry-run-", 0), 0u) << name << " was made in the other user's folder";
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
    close(watch);
}

}  // namespace
