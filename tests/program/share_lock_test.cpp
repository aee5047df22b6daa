// LORD's folder on a network share, as a test takes a local folder for one:
// the SysOp is told, a lock file keeps out copies on other machines for the
// action and goes at its end, and one left behind is taken over.
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "lord_folder.h"
#include "runtime/files.h"
#include "runtime/posix/name_lookup.h"
#include "runtime/posix/shares.h"

namespace {

struct ShareLockTest : ::testing::Test {
    TempDir ProgramFolder;
    LordFolder Lord;
    ProgramRun Program{ProgramFolder.Path};

    void SetUp() override
    {
        TakeFoldersForShares(true);
        Lord.Write("3RDPARTY.DAT", SampleList);
    }
    void TearDown() override { TakeFoldersForShares(false); }
    std::string Entry() const { return ProgramFolder.Slash() + "ZORLA.EXE *\r\n`5Zorla's Bistro`2\r\n"; }
    static std::string Host()
    {
        char name[256] = {};
        gethostname(name, sizeof name - 1);
        return name;
    }
    // Whether a frame of the run told of the wait on the bottom row, and
    // what that row said.
    bool WaitWasSaid(std::string* row = nullptr) const
    {
        for (const ScreenMemory& frame : Program.Session.Frames)
            if (const std::string said = ScreenRow(frame, ScreenRows);
                said.find(" Waiting for ") != std::string::npos && said.find(" to finish with ") != std::string::npos) {
                if (row != nullptr) *row = ScreenRow(frame, ScreenRows);
                return true;
            }
        return false;
    }
    void Age(const std::string& name, int seconds) const
    {
        const auto path = Lord.Folder.Path / name;
        std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) - std::chrono::seconds(seconds));
    }
};

TEST_F(ShareLockTest, InstallTellsOfTheShareAndRemovesItsLockFileAtTheEnd)
{
    // Appends are read back and a rewrite looks at the old file afresh
    // before the rename: on a share that loses nothing, all comes out as on
    // a local disk.
    Lord.Write("LOGNOW.TXT", "news\r\n");
    Lord.Write("bar.txt", BoardOfLines(18));
    const ProgramStop stop = Program.Run(ConfigureKeys() + InstallKeys(Lord.Slash()) + Keys("q"));
    EXPECT_EQ(stop.ExitCode, 0) << ScreenDump();
    EXPECT_EQ(Lord.Read("3RDPARTY.DAT"), SampleList + Entry());
    EXPECT_EQ(Lord.Read("LOGNOW.TXT"),
              "news\r\n  `5Zorla `2was seen hanging an '`%OPEN`2' sign on her bistro door today!\r\n"
              "                                `2-`0=`2-`0=`2-`0=`2-\r\n");
    std::string board;
    for (int i = 3; i <= 18; ++i) board += "line " + std::to_string(i) + "\r\n";
    EXPECT_EQ(Lord.Read("bar.txt"), board + "  `%Zorla:\r\n  `0Hey, `#everyone`0... Come visit my house sometime.. Mwah!\r\n");
    EXPECT_FALSE(Lord.Has("ZORLACFG.LCK"));  // gone with the action
    const ScreenMemory* told = nullptr;
    for (const ScreenMemory& frame : Program.Session.Frames)
        if (ScreenRow(frame, ScreenRows).find(" is on a share (as a test takes it)") != std::string::npos) told = &frame;
    ASSERT_NE(told, nullptr) << "the share was never told of";
}

TEST_F(ShareLockTest, ALockFileLeftBehindIsTakenOver)
{
    struct LeftCase {
        const char* Name;
        std::string Content;
        int AgeSeconds;
    };
    // A process of this machine that is gone, and another machine's lock
    // that nobody has refreshed for more than ten minutes.
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    const LeftCase cases[] = {
        {"this host, process gone", Host() + " " + std::to_string(gone) + " 0\n", 0},
        {"another host, eleven minutes old", "node7.example 4242 0\n", 11 * 60},
    };
    for (const LeftCase& c : cases) {
        Lord.Write("3RDPARTY.DAT", SampleList);
        Lord.Write("ZORLACFG.LCK", c.Content);
        if (c.AgeSeconds > 0) Age("ZORLACFG.LCK", c.AgeSeconds);
        ProgramRun run(ProgramFolder.Path);
        EXPECT_EQ(run.Run(ConfigureKeys() + InstallKeys(Lord.Slash()) + Keys("q")).ExitCode, 0) << c.Name << ScreenDump();
        EXPECT_EQ(Lord.Read("3RDPARTY.DAT"), SampleList + Entry()) << c.Name;
        EXPECT_FALSE(Lord.Has("ZORLACFG.LCK")) << c.Name;
    }
}

TEST_F(ShareLockTest, ALiveLockFileOfAnotherMachineIsWaitedForAndSaidSo)
{
    Lord.Write("ZORLACFG.LCK", "node7.example 4242 0\n");
    // The other machine is through a moment later.
    std::thread other([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::filesystem::remove(Lord.Folder.Path / "ZORLACFG.LCK");
    });
    const ProgramStop stop = Program.Run(ConfigureKeys() + InstallKeys(Lord.Slash()) + Keys("q"));
    other.join();
    EXPECT_EQ(stop.ExitCode, 0) << ScreenDump();
    EXPECT_EQ(Lord.Read("3RDPARTY.DAT"), SampleList + Entry());
    std::string row;
    EXPECT_TRUE(WaitWasSaid(&row));
    // It says whom it waits for, as the lock file names its holder.
    EXPECT_NE(row.find(" Waiting for pid 4242 on node7.example to finish with "), std::string::npos) << row;
    EXPECT_NE(row.find(" (Ctrl-C quits)"), std::string::npos) << row;
    EXPECT_FALSE(Lord.Has("ZORLACFG.LCK"));
}

// Where the share's locks reach every machine, a lock file whose holder
// still holds its lock is alive, however old and whosever it looks: it is
// waited for, and taken over once its lock is let go.
TEST_F(ShareLockTest, ALockFileStillLockedIsAliveHoweverOld)
{
    TakeFoldersForShares(true, true);
    Lord.Write("ZORLACFG.LCK", "node7.example 4242 0\n");
    Age("ZORLACFG.LCK", 11 * 60);
    const int held = open((Lord.Folder.Path / "ZORLACFG.LCK").c_str(), O_RDWR);
    ASSERT_GE(held, 0);
    struct flock whole{};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(held, F_OFD_SETLK, &whole), 0);
    std::thread other([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        close(held);  // the other machine is gone: the server lets its lock go
    });
    const ProgramStop stop = Program.Run(ConfigureKeys() + InstallKeys(Lord.Slash()) + Keys("q"));
    other.join();
    EXPECT_EQ(stop.ExitCode, 0) << ScreenDump();
    EXPECT_EQ(Lord.Read("3RDPARTY.DAT"), SampleList + Entry());
    const bool said = WaitWasSaid();
    EXPECT_TRUE(said) << "taken over while its holder still held its lock";
    EXPECT_FALSE(Lord.Has("ZORLACFG.LCK"));
}

// While a key is awaited the lock file is renewed, so that copies on other
// machines never take a SysOp who thinks for ten minutes for one gone.
TEST_F(ShareLockTest, AHeldLockFileIsRenewed)
{
    BeginFileAction();
    ResolvedName failure;
    const FolderRef lord = FolderNamed(Text(Lord.Slash()), failure);
    ASSERT_NE(lord, nullptr);
    ASSERT_TRUE(LockFolder(*lord)) << IoResult();
    ASSERT_TRUE(Lord.Has("ZORLACFG.LCK"));
    EXPECT_TRUE(HoldsShareLocks());
    Age("ZORLACFG.LCK", 11 * 60);
    RenewShareLocks();
    const auto age = std::filesystem::file_time_type::clock::now() - std::filesystem::last_write_time(Lord.Folder.Path / "ZORLACFG.LCK");
    EXPECT_LT(std::chrono::duration_cast<std::chrono::seconds>(age).count(), 60);
    EndFileAction();
    EXPECT_FALSE(Lord.Has("ZORLACFG.LCK"));
    EXPECT_FALSE(HoldsShareLocks());
}

}  // namespace

namespace {

// A named pipe put where the lock file goes would block its open for good
// (under cron: forever): it is refused at once, as access denied, and said.
TEST_F(ShareLockTest, ALockFileThatIsNoRegularFileIsRefusedWithoutWaiting)
{
    const std::filesystem::path pipe = Lord.Folder.Path / "ZORLACFG.LCK";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    // Should the program block on the pipe all the same, a writer lets it
    // go after a while, so that the test ends and tells.
    std::thread([path = pipe.string()] {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const int handle = open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (handle >= 0) close(handle);
    }).detach();
    const auto started = std::chrono::steady_clock::now();
    const ProgramStop stop = Program.Run(ConfigureKeys() + InstallKeys(Lord.Slash()) + Keys("q"));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_EQ(stop.ExitCode, 5) << ScreenDump();
    EXPECT_NE(stop.Reason.find("ZORLACFG.LCK: it is no regular file"), std::string::npos) << stop.Reason;
    EXPECT_EQ(Lord.Read("3RDPARTY.DAT"), SampleList);
}

}  // namespace

#include <sys/file.h>

namespace {

// What only reads waits for no other copy at work: with the program's
// folder locked by another copy for a while, the start-up's look at the
// configuration goes on at once and the menu shows.
TEST(StartUpReading, WaitsForNoOtherCopy)
{
    TempDir programFolder;
    LordFolder lord;
    WriteFileBytes(programFolder.Path / "ZORLACFG.CFG",
                   programFolder.Slash() + "\r\n" + lord.Slash() + "\r\nThe Lair\r\nJoe\r\nON");
    const int folder = open(programFolder.Path.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    ASSERT_EQ(flock(folder, LOCK_EX), 0);
    std::thread other([folder] {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        flock(folder, LOCK_UN);
    });
    ProgramRun program(programFolder.Path);
    program.Run("");
    other.join();
    close(folder);
    EXPECT_EQ(ScreenRow(11), "  Path to LORD set to  :" + lord.Slash()) << ScreenDump();
    // The loading dots alone: no wait for the lock on the runtime's clock.
    EXPECT_LT(program.Session.SleptNanoseconds, 1'000'000'000LL);
}

}  // namespace
