// The case-blind name lookup within one action: each folder listed at most
// once, nothing listed for a name found in its upper-case spelling, and the
// case-twin rule kept while the listings are reused.
#include <gtest/gtest.h>

#include <filesystem>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "runtime/failure.h"
#include "runtime/files.h"
#include "runtime/posix/name_lookup.h"
#include "runtime/textfile.h"
#include "scripted_run.h"
#include "support/file_routines.h"

namespace {

// Names are walked from the current directory, set to a fresh folder: the
// folders above it (/tmp, busy with other programs) are never listed.
struct FolderListingTest : ::testing::Test {
    TempDir Here;
    std::filesystem::path Before = std::filesystem::current_path();

    void SetUp() override
    {
        IoResult();
        std::filesystem::current_path(Here.Path);
    }
    void TearDown() override
    {
        EndFileAction();
        std::filesystem::current_path(Before);
        EXPECT_EQ(IoResult(), 0);
    }
    void Make(const std::string& name, const std::string& bytes = "x\r\n") const { WriteFileBytes(Here.Path / name, bytes); }
    // The listings that `name`'s lookup reads.
    static long long ListingsFor(const std::string& name, std::string& found)
    {
        const long long before = FolderListingsRead();
        found = ResolveName(name);
        return FolderListingsRead() - before;
    }
};

TEST_F(FolderListingTest, EachFolderIsListedOnceInAnAction)
{
    std::filesystem::create_directory(Here.Path / "lord");
    for (const char* name : {"lord/LORD.EXE", "lord/bar.txt", "lord/lognow.txt", "lord/3RDPARTY.DAT"}) Make(name);
    for (int n = 0; n < 200; ++n) Make("lord/node" + std::to_string(n) + ".dat");
    BeginFileAction();
    const long long before = FolderListingsRead();
    const struct {
        const char* Given;
        const char* Found;
    } cases[] = {
        {"LORD/LORD.EXE", "./lord/LORD.EXE"},      // the folder needs a listing of ".", the file none
        {"LORD/BAR.TXT", "./lord/bar.txt"},        // the folder "lord" is listed now ...
        {"LORD/LOGNOW.TXT", "./lord/lognow.txt"},  // ... and not again
        {"lord/bar.txt", "./lord/bar.txt"},
        {"LORD/ZORLA.CFG", "./lord/ZORLA.CFG"},    // missing: the listing says so
        {"lord\\Zorla.Cfg", "./lord/Zorla.Cfg"},
        {"LORD/3rdparty.dat", "./lord/3RDPARTY.DAT"},
    };
    for (const auto& c : cases) EXPECT_EQ(ResolveName(c.Given), c.Found) << c.Given;
    EXPECT_EQ(FolderListingsRead() - before, 2);  // "." and "lord", once each
    EndFileAction();
    // The next action lists again: what it finds is the folder as it is then.
    BeginFileAction();
    Make("lord/Bar.txt");
    EXPECT_EQ(ResolveName("lord/bar.txt"), "./lord/Bar.txt");
}

TEST_F(FolderListingTest, ANameFoundInUpperCaseListsNothing)
{
    std::filesystem::create_directories(Here.Path / "LORD" / "DATA");
    for (const char* name : {"LORD/LORD.EXE", "LORD/3RDPARTY.DAT", "LORD/DATA/BAR.TXT", "LORD/lognow.txt"}) Make(name);
    const struct {
        const char* Given;
        const char* Found;
        long long Listings;          // outside an action
        long long ListingsInAction;  // after the names before it in the same action
    } cases[] = {
        {"lord/lord.exe", "./LORD/LORD.EXE", 0, 0},
        {"Lord/Data/Bar.Txt", "./LORD/DATA/BAR.TXT", 0, 0},
        {"LORD/3rdparty.dat", "./LORD/3RDPARTY.DAT", 0, 0},
        // Not there in upper case: only a listing can tell whether another spelling is.
        {"LORD/LOGNOW.TXT", "./LORD/lognow.txt", 1, 1},
        {"LORD/ZORLA.CFG", "./LORD/ZORLA.CFG", 1, 0},
    };
    for (bool inAction : {false, true}) {
        if (inAction) BeginFileAction();
        for (const auto& c : cases) {
            std::string found;
            EXPECT_EQ(ListingsFor(c.Given, found), inAction ? c.ListingsInAction : c.Listings)
                << c.Given << (inAction ? " in an action" : "");
            EXPECT_EQ(found, c.Found) << c.Given;
        }
    }
}

TEST_F(FolderListingTest, TwinsAndNamesThatOthersMakeMeanwhileAreFoundWithinAnAction)
{
    std::filesystem::create_directory(Here.Path / "lord");
    Make("lord/3rdparty.dat", "lower\r\n");
    Make("lord/3rdParty.dat", "mixed\r\n");
    BeginFileAction();
    // Of twins without an upper-case one, the first in byte order, for every spelling.
    for (const char* given : {"lord/3rdparty.dat", "LORD/3RDPARTY.DAT", "Lord/3rdParty.Dat"})
        EXPECT_EQ(ResolveName(given), "./lord/3rdParty.dat") << given;
    EXPECT_EQ(ResolveName("lord/bar.txt"), "./lord/bar.txt");  // missing
    // The game, meanwhile: the listing read before is out of date.
    Make("lord/Bar.txt");
    EXPECT_EQ(ResolveName("lord/bar.txt"), "./lord/Bar.txt");
    std::filesystem::remove(Here.Path / "lord/3rdParty.dat");
    EXPECT_EQ(ResolveName("lord/3rdparty.dat"), "./lord/3rdparty.dat");
    Make("lord/3RDPARTY.DAT", "upper\r\n");
    EXPECT_EQ(ResolveName("lord/3rdparty.dat"), "./lord/3RDPARTY.DAT");
    TextFile file;
    OpenForReading(file, "lord/3rdParty.dat");
    EXPECT_EQ(ReadWholeLine(file), "upper");
    CloseFile(file);
}

TEST_F(FolderListingTest, TheProgramsOwnChangesNeedNoNewListing)
{
    std::filesystem::create_directory(Here.Path / "lord");
    Make("lord/bar.txt", "old\r\n");
    BeginFileAction();
    EXPECT_TRUE(FilePresent("LORD/BAR.TXT"));
    const long long before = FolderListingsRead();
    // Made new in the spelling given, then found by any other.
    TextFile file;
    OpenForWriting(file, "lord/zorla.cfg");
    WriteText(file, "cfg");
    CloseFile(file);
    EXPECT_EQ(ResolveName("LORD/Zorla.Cfg"), "./lord/zorla.cfg");
    // A rewrite: the temporary name comes and goes, the old one stays.
    TextFile newBoard;
    OpenForReplacing(file, newBoard, "LORD/BAR.TXT", "bar1.bak");
    EXPECT_EQ(ReadWholeLine(file), "old");
    CloseFile(file);
    WriteText(newBoard, "new");
    WriteLineEnd(newBoard);
    CommitReplacement(newBoard);
    EXPECT_EQ(IoResult(), 0);
    EXPECT_EQ(ResolveName("LORD/BAR1.BAK"), "./lord/BAR1.BAK");
    EXPECT_FALSE(FilePresent("LORD/BAR1.BAK"));
    EXPECT_EQ(ResolveName("Lord/Bar.Txt"), "./lord/bar.txt");
    EXPECT_EQ(ReadFileBytes(Here.Path / "lord/bar.txt"), "new\r\n");
    EraseFile("LORD/ZORLA.CFG");
    EXPECT_EQ(IoResult(), 0);
    EXPECT_FALSE(FilePresent("lord/Zorla.cfg"));
    EXPECT_EQ(ResolveName("lord/Zorla.cfg"), "./lord/Zorla.cfg");
    EXPECT_EQ(FolderListingsRead() - before, 0);
}

// A folder that its owner may search but not list: the lower-case spelling
// is tried too, so that the presence test of a name and its open agree.
TEST(SearchOnlyFolder, ALowerCaseFileIsFoundByTheTestAndTheOpenAlike)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a child as a user who cannot list the folder";
    TempDir lord;
    WriteFileBytes(lord.Path / "3rdparty.dat", ";list\r\n");
    WriteFileBytes(lord.Path / "lognow.txt", "news\r\n");
    constexpr uid_t nobody = 65534;
    for (const char* name : {"3rdparty.dat", "lognow.txt"})
        ASSERT_EQ(chown((lord.Path / name).c_str(), nobody, nobody), 0);
    ASSERT_EQ(chown(lord.Path.c_str(), nobody, nobody), 0);
    ASSERT_EQ(chmod(lord.Path.c_str(), 0311), 0);  // searched, never listed
    const std::string folder = lord.Slash();
    const pid_t child = fork();
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setresgid(nobody, nobody, nobody) != 0 || setresuid(nobody, nobody, nobody) != 0)
            _exit(10);
        int failures = 0;
        BeginFileAction();
        if (!FilePresent(folder + "3rdparty.dat")) failures |= 1;
        TextFile list;
        OpenForReading(list, folder + "3RDPARTY.DAT");
        if (IoResult() != 0 || ReadLine(list) != ";list") failures |= 2;
        CloseFile(list);
        if (!FilePresent(folder + "LOGNOW.TXT")) failures |= 4;
        EndFileAction();
        IoResult();
        _exit(failures);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the test missed it, 2: the open missed it, 4: LOGNOW.TXT missed";
    ASSERT_EQ(chmod(lord.Path.c_str(), 0755), 0);
}

}  // namespace

namespace {

// A name looked up as missing and made by another copy of the program before
// this one writes it (two installs at once): written over, as this copy's
// own earlier work would be, never met by an exclusive create that fails.
TEST_F(FolderListingTest, AFileMadeMeanwhileByAnotherCopyIsWrittenOver)
{
    BeginFileAction();
    const ResolvedName missing = ResolveNameFully("ZORLA.CFG");
    ASSERT_TRUE(missing.Where != nullptr);
    ASSERT_FALSE(missing.Exists);
    Make("ZORLA.CFG", "the other copy's\r\n");
    const int handle = CreateForWriting(missing);
    EXPECT_GE(handle, 0);
    EXPECT_EQ(IoResult(), 0);
    if (handle >= 0) close(handle);
    EXPECT_EQ(ReadFileBytes(Here.Path / "ZORLA.CFG"), "");  // emptied, to be written anew
    EXPECT_EQ(std::filesystem::directory_iterator(Here.Path)->path().filename(), "ZORLA.CFG");  // and no second spelling
}

}  // namespace
