// Two copies of the program on one Windows machine: the second waits for
// the first to let go of LORD's folder, says so on the bottom row after a
// second, and Ctrl-C ends the wait with nothing changed.
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <windows.h>

#include "lord_folder.h"
#include "runtime/interrupts.h"
#include "runtime/windows/file_system.h"
#include "runtime/windows/lock_wait.h"

namespace {

// The other copy, in the middle of an action in LORD's folder: its mutex is
// owned by a thread of its own until it is let go (or, should the wait never
// be said, after twenty seconds, so that a failing test ends).
struct OtherCopy {
    HANDLE Release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread Thread;

    explicit OtherCopy(const std::wstring& mutexName)
    {
        const HANDLE held = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        Thread = std::thread([this, mutexName, held] {
            const HANDLE mutex = CreateMutexW(nullptr, FALSE, mutexName.c_str());
            WaitForSingleObject(mutex, INFINITE);
            SetEvent(held);
            WaitForSingleObject(Release, 20000);
            ReleaseMutex(mutex);
            CloseHandle(mutex);
        });
        WaitForSingleObject(held, INFINITE);
        CloseHandle(held);
    }
    void LetGo()
    {
        SetEvent(Release);
        if (Thread.joinable()) Thread.join();
    }
    ~OtherCopy()
    {
        LetGo();
        CloseHandle(Release);
    }
};

struct FolderLockTest : ::testing::Test {
    TempDir ProgramFolder;
    LordFolder Lord;
    ProgramRun Program{ProgramFolder.Path};
    int Said = 0;

    void SetUp() override { Lord.Write("3RDPARTY.DAT", SampleList); }
    void TearDown() override { WhileAWaitIsSaid(nullptr); }
    // What the other copy does once the program says that it waits for it.
    void OnceSaid(std::function<void()> then)
    {
        WhileAWaitIsSaid([this, then](int waited) {
            if (waited == WaitSaidAfterMilliseconds) {
                ++Said;
                then();
            }
        });
    }
    std::wstring LordMutex() const { return FolderLockName(*ResolveNameFully(Text(Lord.Slash() + "LORD.EXE")).Where); }
    // Whether a screen's bottom row says what the program waits for; the row
    // has room for the end of the folder's path only.
    bool SaysTheWait(const ScreenMemory& screen) const
    {
        const std::string name = Lord.Folder.Path.filename().string();
        const std::string row = ScreenRow(screen, ScreenRows);
        return row.find("Waiting for another program to finish with ...") != std::string::npos
               && row.find(name.substr(name.size() - 8) + "\\ (Ctrl-C quits)") != std::string::npos;
    }
    bool WaitWasSaid() const
    {
        for (const ScreenMemory& frame : Program.Session.Frames)
            if (SaysTheWait(frame)) return true;
        return false;
    }
};

TEST_F(FolderLockTest, TheWaitIsSaidAndEndsWhenTheOtherCopyLetsGo)
{
    OtherCopy other(LordMutex());
    OnceSaid([&] { other.LetGo(); });
    const ProgramStop stop = Program.Run(ConfigureKeys() + InstallKeys(Lord.Slash()) + Keys("q"));
    EXPECT_EQ(stop.ExitCode, 0) << ScreenDump();
    EXPECT_EQ(Said, 1);
    EXPECT_TRUE(WaitWasSaid());
    EXPECT_EQ(Lord.Read("3RDPARTY.DAT"), SampleList + ProgramFolder.Slash() + "ZORLA.EXE *\r\n`5Zorla's Bistro`2\r\n");
    // The row is the program's again once the wait is over.
    EXPECT_EQ(ScreenRow(Program.Session.Frames.back(), ScreenRows).find("Waiting"), std::string::npos);
}

TEST_F(FolderLockTest, CtrlCEndsTheWaitWithNothingChanged)
{
    OtherCopy other(LordMutex());
    OnceSaid([] { BreakRequested = 1; });
    const ProgramStop stop = Program.Run(ConfigureKeys() + InstallKeys(Lord.Slash()) + Keys("q"));
    EXPECT_EQ(stop.ExitCode, 255) << ScreenDump();
    EXPECT_EQ(Said, 1);
    EXPECT_TRUE(SaysTheWait(Screen)) << ScreenDump();
    EXPECT_EQ(Lord.Read("3RDPARTY.DAT"), SampleList);
    EXPECT_FALSE(Lord.Has("3RDPARTY.HOL"));
}

}  // namespace
