// Files in folders that somebody else can write: links and hard links that
// lead out, files made by root, appends that race the game, and two copies of
// the program rewriting the same folder.
#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "runtime/failure.h"
#include "runtime/files.h"
#include "runtime/posix/program_path.h"
#include "runtime/textfile.h"
#include "scripted_run.h"
#include "support/file_routines.h"

namespace {

constexpr uid_t Nobody = 65534;

struct HostileNamesTest : ::testing::Test {
    TempDir Folder;     // LORD's folder, the BBS user's when the test runs as root
    TempDir Elsewhere;  // outside it: root's own files
    std::filesystem::path Secret = Elsewhere.Path / "secret";
    std::string Name(const std::string& file) const { return Folder.Slash() + file; }

    void SetUp() override
    {
        IoResult();
        WriteFileBytes(Secret, "root's secret\r\n");
        chmod(Secret.c_str(), 0600);
    }
    void TearDown() override { EXPECT_EQ(IoResult(), 0); }

    static bool AsRoot() { return geteuid() == 0; }
    void GiveFolderAway() const { ASSERT_EQ(chown(Folder.Path.c_str(), Nobody, Nobody), 0); }
    void PlantLink(const std::string& name, const std::filesystem::path& target) const
    {
        std::filesystem::create_symlink(target, Folder.Path / name);
        ASSERT_EQ(lchown((Folder.Path / name).c_str(), Nobody, Nobody), 0);
    }
    void ExpectSecretUntouched() const
    {
        EXPECT_EQ(ReadFileBytes(Secret), "root's secret\r\n");
        struct stat info{};
        ASSERT_EQ(stat(Secret.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        EXPECT_EQ(info.st_uid, 0u);
    }
};

// Every way the program opens a file, each expected to refuse with `code`.
void ExpectEveryOpenRefused(const std::string& name, int code)
{
    TextFile file;
    TextFile replacement;
    EXPECT_FALSE(FilePresent(name)) << name;
    EXPECT_EQ(PendingIoError(), 0);
    OpenForReading(file, name);
    EXPECT_EQ(IoResult(), code) << "reading " << name;
    OpenForWriting(file, name);
    EXPECT_EQ(IoResult(), code) << "writing " << name;
    OpenForAppending(file, name);
    EXPECT_EQ(IoResult(), code) << "appending " << name;
    OpenForCreating(file, name);
    EXPECT_EQ(IoResult(), 5) << "creating " << name;
    OpenForReplacing(file, replacement, name, "NEW.TMP");
    EXPECT_EQ(IoResult(), code) << "replacing " << name;
    EXPECT_EQ(file.Mode, FileMode::Closed);
}

TEST_F(HostileNamesTest, LinksOfAnotherUserAreNeverFollowed)
{
    if (!AsRoot()) GTEST_SKIP() << "needs root to plant a link of another user";
    GiveFolderAway();
    PlantLink("3RDPARTY.DAT", Secret);
    ExpectEveryOpenRefused(Name("3rdparty.dat"), 5);
    // Nor as a folder on the way.
    PlantLink("ELSE", Elsewhere.Path);
    ExpectEveryOpenRefused(Name("else/secret"), 5);
    EXPECT_FALSE(FilePresent(Name("ELSE/SECRET")));
    try {
        CopyFileBytes(Secret.string(), Name("ELSE/COPY"));
        FAIL() << "the copy went through the link";
    } catch (const ProgramStop& stop) {
        EXPECT_EQ(stop.ExitCode, 5);
    }
    EXPECT_FALSE(std::filesystem::exists(Elsewhere.Path / "COPY"));
    // Erasing takes the link away, never what it leads to.
    EraseFile(Name("3RDPARTY.DAT"));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(Folder.Path / "3RDPARTY.DAT")));
    ExpectSecretUntouched();
}

TEST_F(HostileNamesTest, HardLinksOfAnotherOwnerAreNotWritten)
{
    if (!AsRoot()) GTEST_SKIP() << "needs root to own a file in another user's folder";
    GiveFolderAway();
    ASSERT_EQ(link(Secret.c_str(), (Folder.Path / "ZORLA.CFG").c_str()), 0);
    TextFile file;
    TextFile replacement;
    for (const char* name : {"ZORLA.CFG", "zorla.cfg"}) {
        OpenForWriting(file, Name(name));
        EXPECT_EQ(IoResult(), 5) << name;
        OpenForAppending(file, Name(name));
        EXPECT_EQ(IoResult(), 5) << name;
        OpenForReplacing(file, replacement, Name(name), "ZORLA.TMP");
        EXPECT_EQ(IoResult(), 5) << name;
    }
    // Nor read: what it holds may be another user's.
    EXPECT_FALSE(FilePresent(Name("ZORLA.CFG")));
    ExpectSecretUntouched();
    // A hard-linked file of the folder's owner is the owner's to share.
    WriteFileBytes(Folder.Path / "shared.txt", "x\r\n");
    ASSERT_EQ(chown((Folder.Path / "shared.txt").c_str(), Nobody, Nobody), 0);
    ASSERT_EQ(link((Folder.Path / "shared.txt").c_str(), (Folder.Path / "other.txt").c_str()), 0);
    OpenForAppending(file, Name("SHARED.TXT"));
    WriteText(file, "y");
    WriteLineEnd(file);
    CloseFile(file);
    EXPECT_EQ(ReadFileBytes(Folder.Path / "other.txt"), "x\r\ny\r\n");
}

TEST_F(HostileNamesTest, FilesMadeByRootBelongToTheFoldersOwner)
{
    if (!AsRoot()) GTEST_SKIP() << "needs root to give files away";
    GiveFolderAway();
    TextFile file;
    OpenForCreating(file, Name("3RDPARTY.DAT"));
    CloseFile(file);
    CopyFileBytes(Name("3RDPARTY.DAT"), Name("ZORLA.CFG"));
    for (const char* name : {"3RDPARTY.DAT", "ZORLA.CFG"}) {
        struct stat info{};
        ASSERT_EQ(stat((Folder.Path / name).c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, Nobody) << name;
        EXPECT_EQ(info.st_gid, Nobody) << name;
    }
    // A replacement takes the owner of the file it replaces.
    WriteFileBytes(Folder.Path / "bar.txt", "old\r\n");
    ASSERT_EQ(chown((Folder.Path / "bar.txt").c_str(), 0, Nobody), 0);
    chmod((Folder.Path / "bar.txt").c_str(), 0640);
    TextFile old;
    TextFile replacement;
    OpenForReplacing(old, replacement, Name("BAR.TXT"), "BAR1.BAK");
    WriteText(replacement, "new\r\n");
    CloseFile(old);
    CommitReplacement(replacement);
    struct stat info{};
    ASSERT_EQ(stat((Folder.Path / "bar.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(info.st_gid, Nobody);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(HostileNamesTest, AppendedLinesGoAfterWhatOthersAppendedMeanwhile)
{
    struct Case {
        const char* Old;
        const char* Late;  // appended by another program between the open and the close
        const char* Result;
    };
    const Case cases[] = {
        {"old\r\n", "late\r\n", "old\r\nlate\r\nmine\r\n"},
        {"old\r\n", "late", "old\r\nlate\r\nmine\r\n"},  // its open line is ended first
        {"old\r\n\x1A", "", "old\r\nmine\r\n"},
        {"", "late\r\n", "late\r\nmine\r\n"},
    };
    for (const Case& c : cases) {
        WriteFileBytes(Folder.Path / "LOGNOW.TXT", c.Old);
        TextFile news;
        OpenForAppending(news, Name("lognow.txt"));
        WriteText(news, "mine");
        WriteLineEnd(news);
        AppendFileBytes(Folder.Path / "LOGNOW.TXT", c.Late);
        CloseFile(news);
        EXPECT_EQ(IoResult(), 0);
        EXPECT_EQ(ReadFileBytes(Folder.Path / "LOGNOW.TXT"), c.Result) << c.Old << "+" << c.Late;
    }
}

TEST_F(HostileNamesTest, ASecondCopyWaitsUntilTheFirstHasReplacedTheFile)
{
    WriteFileBytes(Folder.Path / "3RDPARTY.DAT", "old\r\n");
    // Another copy of the program holds the folder.
    const int other = open(Folder.Path.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX), 0);
    std::atomic<bool> done{false};
    std::thread rewrite([&] {
        TextFile old;
        TextFile replacement;
        OpenForReplacing(old, replacement, Name("3RDPARTY.DAT"), "3RDPARTY.HOL");
        WriteText(replacement, ReadWholeLine(old) + " and new\r\n");
        CloseFile(old);
        CommitReplacement(replacement);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(done);
    EXPECT_FALSE(std::filesystem::exists(Folder.Path / "3RDPARTY.HOL"));
    flock(other, LOCK_UN);
    rewrite.join();
    close(other);
    EXPECT_EQ(ReadFileBytes(Folder.Path / "3RDPARTY.DAT"), "old and new\r\n");
}

TEST_F(HostileNamesTest, AFolderCheckedInAnActionIsTheFolderWritten)
{
    std::filesystem::create_directory(Folder.Path / "lord");
    std::filesystem::create_directory(Folder.Path / "decoy");
    WriteFileBytes(Folder.Path / "lord" / "LORD.EXE", "MZ");
    WriteFileBytes(Folder.Path / "decoy" / "LORD.EXE", "MZ");
    BeginFileAction();
    EXPECT_TRUE(FilePresent(Name("LORD/LORD.EXE")));
    // The folder's name now leads elsewhere.
    std::filesystem::rename(Folder.Path / "lord", Folder.Path / "lord.real");
    std::filesystem::create_directory_symlink(Folder.Path / "decoy", Folder.Path / "lord");
    TextFile file;
    OpenForWriting(file, Name("LORD/ZORLA.CFG"));
    WriteText(file, "x");
    CloseFile(file);
    EndFileAction();
    EXPECT_TRUE(std::filesystem::exists(Folder.Path / "lord.real" / "ZORLA.CFG"));
    EXPECT_FALSE(std::filesystem::exists(Folder.Path / "decoy" / "ZORLA.CFG"));
    // Outside an action, each name is walked anew.
    EXPECT_EQ(ResolveName(Name("LORD/ZORLA.CFG")), Folder.Path.string() + "/decoy/ZORLA.CFG");
}

TEST(ProgramFileTest, FoundAsTheShellFoundIt)
{
    TempDir here;
    std::filesystem::create_directories(here.Path / "bin");
    std::filesystem::create_directories(here.Path / "door");
    for (const char* name : {"bin/zorlacfg.exe", "door/setup.exe", "door/plain"}) WriteFileBytes(here.Path / name, "");
    chmod((here.Path / "bin/zorlacfg.exe").c_str(), 0755);
    chmod((here.Path / "door/setup.exe").c_str(), 0755);
    const std::string root = std::filesystem::canonical(here.Path).string();
    const std::string path = "/nonexistent:" + root + "/bin";
    struct Case {
        std::string Argument;
        std::string SearchPath;
        std::string Found;
    };
    const Case cases[] = {
        {root + "/door/setup.exe", path, root + "/door/setup.exe"},
        {"door/setup.exe", path, root + "/door/setup.exe"},
        {"./door/../door/setup.exe", path, root + "/door/setup.exe"},
        {"zorlacfg.exe", path, root + "/bin/zorlacfg.exe"},
        {"setup.exe", "door", root + "/door/setup.exe"},  // a relative PATH entry
        {"setup.exe", path, ""},
        {"door/plain", path, ""},  // not executable
        {"bin", path, ""},         // a folder
        {"", path, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(LocateProgramFile(c.Argument, root, c.SearchPath), c.Found) << c.Argument;
}

TEST_F(HostileNamesTest, ALinkThatRootMadeMovedIntoTheUsersFolderLeadsNowhereForRoot)
{
    if (!AsRoot()) GTEST_SKIP() << "needs root to make the link and act for the folder's owner";
    GiveFolderAway();
    // Made by root once, then moved in by the folder's owner: it is root's,
    // but the owner put it there, so the program reads it as the owner.
    for (const char* name : {"3RDPARTY.DAT", "LOGNOW.TXT", "bar.txt", "ZORLA.CFG"}) {
        std::filesystem::create_symlink(Secret, Folder.Path / name);
        ExpectEveryOpenRefused(Name(name), 5);
        EXPECT_FALSE(FilePresent(Name(name))) << name;
    }
    ExpectSecretUntouched();
}

// A folder of root's that a group may write: its members could have put
// any link or hard link there.
TEST_F(HostileNamesTest, LinksAndHardLinksInAFolderThatAGroupMayWriteAreRefused)
{
    if (!AsRoot()) GTEST_SKIP() << "needs root to own the folder and the file";
    ASSERT_EQ(chown(Folder.Path.c_str(), 0, Nobody), 0);
    ASSERT_EQ(chmod(Folder.Path.c_str(), 02775), 0);
    std::filesystem::create_symlink(Secret, Folder.Path / "LOGNOW.TXT");
    ASSERT_EQ(link(Secret.c_str(), (Folder.Path / "bar.txt").c_str()), 0);
    for (const char* name : {"LOGNOW.TXT", "bar.txt"}) {
        ExpectEveryOpenRefused(Name(name), 5);
        EXPECT_FALSE(FilePresent(Name(name))) << name;
    }
    ExpectSecretUntouched();
    // A plain file there is written as ever.
    WriteFileBytes(Folder.Path / "plain.txt", "a\r\n");
    TextFile file;
    OpenForAppending(file, Name("PLAIN.TXT"));
    WriteText(file, "b");
    WriteLineEnd(file);
    CloseFile(file);
    EXPECT_EQ(IoResult(), 0);
    EXPECT_EQ(ReadFileBytes(Folder.Path / "plain.txt"), "a\r\nb\r\n");
}

// The copy of a file just written reads what was written, however the name
// was changed since: never another file, never more than was written.
TEST_F(HostileNamesTest, ACopyReadsWhatWasWrittenNotWhatTheNameStandsForLater)
{
    BeginFileAction();
    TextFile file;
    OpenForWriting(file, Name("ZORLACFG.CFG"));
    WriteText(file, "written");
    CloseFile(file);
    ASSERT_EQ(IoResult(), 0);
    const std::filesystem::path written = Folder.Path / "ZORLACFG.CFG";
    std::filesystem::rename(written, Folder.Path / "moved");
    std::filesystem::create_symlink(Secret, written);
    // The file written grows by a hole meanwhile.
    ASSERT_EQ(truncate((Folder.Path / "moved").c_str(), 1LL << 40), 0);
    CopyFileBytes(Name("ZORLACFG.CFG"), Name("ZORLA.CFG"));
    EndFileAction();
    EXPECT_EQ(IoResult(), 0);
    EXPECT_EQ(ReadFileBytes(Folder.Path / "ZORLA.CFG"), "written");
    ExpectSecretUntouched();
}

// Run as a user who may not give a file away, a replacement still keeps
// the old file's group where the user belongs to it: the game's user keeps
// its right to write the file.
TEST_F(HostileNamesTest, AReplacementByAUserKeepsTheGroupWhereTheOwnerCannotBeKept)
{
    if (!AsRoot()) GTEST_SKIP() << "needs root to set up a user of another group";
    constexpr gid_t daemonGroup = 1;
    GiveFolderAway();
    const std::filesystem::path board = Folder.Path / "bar.txt";
    WriteFileBytes(board, "old\r\n");
    ASSERT_EQ(chown(board.c_str(), 1, daemonGroup), 0);
    ASSERT_EQ(chmod(board.c_str(), 0664), 0);
    const std::string name = Name("bar.txt");
    const pid_t child = fork();
    if (child == 0) {
        const gid_t groups[] = {daemonGroup};
        if (setgroups(1, groups) != 0 || setresgid(Nobody, Nobody, Nobody) != 0 || setresuid(Nobody, Nobody, Nobody) != 0)
            _exit(10);
        BeginFileAction();
        TextFile old;
        TextFile replacement;
        OpenForReplacing(old, replacement, name, "BAR1.BAK");
        WriteText(replacement, "new");
        WriteLineEnd(replacement);
        CloseFile(old);
        CommitReplacement(replacement);
        EndFileAction();
        _exit(IoResult() == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadFileBytes(board), "new\r\n");
    struct stat info{};
    ASSERT_EQ(stat(board.c_str(), &info), 0);
    EXPECT_EQ(info.st_gid, daemonGroup);
    EXPECT_EQ(info.st_mode & 07777, 0664u);
}

}  // namespace
