// LORD's folder on a share, as a test takes a local folder for one, on
// Windows: the lock file ZORLACFG.LCK is made for the action, refuses every
// other open while it is held, is renewed and goes at the end; one left by a
// gone process or unrenewed by another machine is taken over; one still in
// use is waited for, and the wait is said.
#include <gtest/gtest.h>

#include <functional>
#include <windows.h>

#include "lord_folder.h"
#include "runtime/files.h"
#include "runtime/interrupts.h"
#include "runtime/textfile.h"
#include "support/text_routines.h"
#include "runtime/windows/file_system.h"
#include "runtime/windows/lock_wait.h"
#include "runtime/windows/share_lock.h"

namespace {

std::string ThisHost()
{
    char name[256] = {};
    DWORD size = sizeof name;
    GetComputerNameExA(ComputerNameDnsHostname, name, &size);
    return name;
}

long long SecondsSince1970(const FILETIME& time)
{
    const long long ticks = (static_cast<long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return (ticks - 116444736000000000LL) / 10'000'000;
}

// A process of this machine's that never runs a step (started suspended):
// alive until it is ended.
struct OtherProcess {
    PROCESS_INFORMATION Info{};
    long long Start = 0;
    OtherProcess()
    {
        wchar_t program[MAX_PATH];
        GetModuleFileNameW(nullptr, program, MAX_PATH);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        wchar_t command[] = L"unit_tests --gtest_list_tests";
        if (!CreateProcessW(program, command, nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &startup, &Info))
            ADD_FAILURE() << "no process: " << GetLastError();
        FILETIME created{}, ended{}, kernel{}, user{};
        GetProcessTimes(Info.hProcess, &created, &ended, &kernel, &user);
        Start = SecondsSince1970(created);
    }
    void End()
    {
        if (Info.hProcess == nullptr) return;
        TerminateProcess(Info.hProcess, 1);
        WaitForSingleObject(Info.hProcess, INFINITE);
        CloseHandle(Info.hThread);
        CloseHandle(Info.hProcess);
        Info.hProcess = nullptr;
    }
    ~OtherProcess() { End(); }
    std::string Line(long long start) const { return ThisHost() + " " + std::to_string(Info.dwProcessId) + " " + std::to_string(start) + "\n"; }
};

// The runtime's clock driven by the test for a file action run by hand:
// the share's notice and any wait then take no real time.
struct DrivenClock {
    ScriptedSession Session;
    DrivenClock() { UseScriptedSession(&Session); }
    ~DrivenClock() { UseScriptedSession(nullptr); }
};

struct ShareLockTest : ::testing::Test {
    TempDir ProgramFolder;
    LordFolder Lord;
    ProgramRun Program{ProgramFolder.Path};
    int Said = 0;

    void SetUp() override
    {
        TakeFoldersForShares(true);
        Lord.Write("3RDPARTY.DAT", SampleList);
        // A wait that no test expects is for nobody: Ctrl-C ends it.
        OnceSaid([] { BreakRequested = 1; });
    }
    void TearDown() override
    {
        WhileAWaitIsSaid(nullptr);
        TakeFoldersForShares(false);
    }
    // What the other copy does once the program says that it waits for it.
    // Should the wait go on for a minute of the program's clock after that,
    // the other copy was never the one waited for: Ctrl-C ends it.
    void OnceSaid(std::function<void()> then)
    {
        WhileAWaitIsSaid([this, then](int waited) {
            if (waited == WaitSaidAfterMilliseconds) {
                ++Said;
                then();
            } else if (waited >= 60'000) {
                BreakRequested = 1;
            }
        });
    }
    std::wstring LockPath() const { return (Lord.Folder.Path / "ZORLACFG.LCK").wstring(); }
    std::string Entry() const { return ProgramFolder.Slash() + "ZORLA.EXE *\r\n`5Zorla's Bistro`2\r\n"; }
    ProgramStop Install() { return Program.Run(ConfigureKeys() + InstallKeys(Lord.Slash()) + Keys("q")); }
    // The lock file's time set back, as though nobody had renewed it.
    void Age(int seconds) const
    {
        const HANDLE file = CreateFileW(LockPath().c_str(), FILE_WRITE_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
        const FILETIME then = SecondsAgo(seconds);
        EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &then));
        CloseHandle(file);
    }
    static FILETIME SecondsAgo(int seconds)
    {
        FILETIME now{};
        GetSystemTimeAsFileTime(&now);
        ULARGE_INTEGER time{};
        time.LowPart = now.dwLowDateTime;
        time.HighPart = now.dwHighDateTime;
        time.QuadPart -= seconds * 10'000'000ULL;
        return {time.LowPart, time.HighPart};
    }
    long long SecondsUnrenewed() const
    {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (!GetFileAttributesExW(LockPath().c_str(), GetFileExInfoStandard, &data)) return -1;
        FILETIME now{};
        GetSystemTimeAsFileTime(&now);
        return SecondsSince1970(now) - SecondsSince1970(data.ftLastWriteTime);
    }
    // What the run leaves for standard error.
    static std::string Notes(const ProgramStop& stop)
    {
        testing::internal::CaptureStderr();
        ReportStopReason(stop);
        return testing::internal::GetCapturedStderr();
    }
    static bool WaitWasSaid(const ScriptedSession& session)
    {
        for (const ScreenMemory& frame : session.Frames)
            if (ScreenRow(frame, ScreenRows).find("Waiting for another program to finish with") != std::string::npos) return true;
        return false;
    }
};

TEST_F(ShareLockTest, TheLockFileIsHeldForTheActionAloneAndRenewed)
{
    DrivenClock clock;
    BeginFileAction();
    const ResolvedName lord = ResolveNameFully(Text(Lord.Slash() + "3RDPARTY.DAT"));
    ASSERT_NE(lord.Where, nullptr);
    ASSERT_TRUE(LockFolder(*lord.Where)) << IoResult();
    ASSERT_TRUE(Lord.Has("ZORLACFG.LCK"));
    EXPECT_TRUE(HoldsShareLocks());
    // Nobody else may open it while it is held: the server says a copy is at work.
    const HANDLE other = CreateFileW(LockPath().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(other, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    if (other != INVALID_HANDLE_VALUE) CloseHandle(other);

    // Renewed while a key is awaited, and when the action opens a file there.
    Age(11 * 60);
    RenewShareLocks();
    EXPECT_LT(SecondsUnrenewed(), 60);
    Age(11 * 60);
    TextFile list;
    OpenForReading(list, Text(Lord.Slash() + "3RDPARTY.DAT"));
    EXPECT_EQ(IoResult(), 0);
    EXPECT_LT(SecondsUnrenewed(), 60);
    CloseFile(list);
    EXPECT_EQ(Said, 0);

    EndFileAction();
    EXPECT_FALSE(Lord.Has("ZORLACFG.LCK"));
    EXPECT_FALSE(HoldsShareLocks());
    EXPECT_EQ(IoResult(), 0);
}

TEST_F(ShareLockTest, TwoNamesOfOneFolderAreOneLock)
{
    wchar_t shortName[MAX_PATH] = {};
    ASSERT_GT(GetShortPathNameW(Lord.Folder.Path.wstring().c_str(), shortName, MAX_PATH), 0u);
    const std::string other = std::filesystem::path(shortName).string() + "\\";
    ASSERT_NE(UpperText(other), UpperText(Lord.Slash())) << "the folder has no second name";
    DrivenClock clock;
    BeginFileAction();
    // A wait here would be a wait on the program's own lock file, for good.
    const ResolvedName first = ResolveNameFully(Text(Lord.Slash() + "3RDPARTY.DAT"));
    const ResolvedName second = ResolveNameFully(Text(other + "3RDPARTY.DAT"));
    ASSERT_NE(first.Where, second.Where);
    EXPECT_TRUE(LockFolder(*first.Where));
    EXPECT_NO_THROW(EXPECT_TRUE(LockFolder(*second.Where)));
    EXPECT_EQ(Said, 0);
    EndFileAction();
    EXPECT_FALSE(Lord.Has("ZORLACFG.LCK"));
    EXPECT_EQ(IoResult(), 0);
}

TEST_F(ShareLockTest, InstallMakesTheLockFileAndRemovesItAtTheEnd)
{
    const ProgramStop stop = Install();
    EXPECT_EQ(stop.ExitCode, 0) << ScreenDump();
    EXPECT_EQ(Lord.Read("3RDPARTY.DAT"), SampleList + Entry());
    EXPECT_FALSE(Lord.Has("ZORLACFG.LCK"));
    bool told = false;
    for (const ScreenMemory& frame : Program.Session.Frames)
        told = told || ScreenRow(frame, ScreenRows).find(Lord.Folder.Path.filename().string() + "\\ is on a share (as a test") != std::string::npos;
    EXPECT_TRUE(told) << "the share was never told of";
    EXPECT_FALSE(WaitWasSaid(Program.Session));
}

TEST_F(ShareLockTest, ALockFileLeftBehindIsTakenOver)
{
    // Both made first, so that the alive one is not given the gone one's id.
    OtherProcess gone;
    OtherProcess alive;  // but not the holder, which had its id before it and started earlier
    gone.End();
    struct LeftCase {
        const char* Name;
        std::string Content;
        int AgeSeconds;
        const char* Note;  // the note on standard error, if any
    };
    const LeftCase cases[] = {
        {"this host, process ended", gone.Line(gone.Start), 0, nullptr},
        {"this host, no such process", ThisHost() + " 99999996 0\n", 0, nullptr},
        {"this host, its id now another process's", alive.Line(alive.Start - 3600), 0, nullptr},
        {"another host, eleven minutes unrenewed", "node7.example 4242 0\n", 11 * 60, "left by node7.example"},
        {"nobody's that can be told, eleven minutes old", "\r\n", 11 * 60, "left by an unknown host"},
    };
    for (const LeftCase& c : cases) {
        Said = 0;
        Lord.Write("3RDPARTY.DAT", SampleList);
        Lord.Write("ZORLACFG.LCK", c.Content);
        if (c.AgeSeconds > 0) Age(c.AgeSeconds);
        ProgramRun run(ProgramFolder.Path);
        const ProgramStop stop = run.Run(ConfigureKeys() + InstallKeys(Lord.Slash()) + Keys("q"));
        EXPECT_EQ(stop.ExitCode, 0) << c.Name << ScreenDump();
        EXPECT_EQ(Said, 0) << c.Name;
        EXPECT_EQ(Lord.Read("3RDPARTY.DAT"), SampleList + Entry()) << c.Name;
        EXPECT_FALSE(Lord.Has("ZORLACFG.LCK")) << c.Name;
        const std::string notes = Notes(stop);
        const std::string taken = "took over the lock file ";
        if (c.Note == nullptr) {
            EXPECT_EQ(notes.find(taken), std::string::npos) << c.Name << notes;
        } else {
            const std::string expected = taken + Lord.Folder.Path.filename().string() + "\\ZORLACFG.LCK " + c.Note;
            EXPECT_NE(notes.find(expected.substr(taken.size())), std::string::npos) << c.Name << notes;
        }
    }
}

TEST_F(ShareLockTest, ALockFileStillInUseIsWaitedForAndTheWaitSaid)
{
    struct HeldCase {
        const char* Name;
        std::function<void(OtherProcess&, HANDLE&)> Make;  // the lock file as the other copy holds it
        std::function<void(OtherProcess&, HANDLE&)> Finish;  // and how that copy is through with it
    };
    const HeldCase cases[] = {
        {"another host's, renewed a moment ago",
         [&](OtherProcess&, HANDLE&) { Lord.Write("ZORLACFG.LCK", "node7.example 4242 0\n"); },
         [&](OtherProcess&, HANDLE&) { std::filesystem::remove(Lord.Folder.Path / "ZORLACFG.LCK"); }},
        {"a process of this host's that is alive",
         [&](OtherProcess& process, HANDLE&) { Lord.Write("ZORLACFG.LCK", process.Line(process.Start)); },
         [&](OtherProcess& process, HANDLE&) { process.End(); }},
        // Held open, its holder is at work, however old its time.
        {"held open by another copy, eleven minutes unrenewed",
         [&](OtherProcess&, HANDLE& held) {
             held = CreateFileW(LockPath().c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                FILE_FLAG_DELETE_ON_CLOSE, nullptr);
             DWORD written = 0;
             WriteFile(held, "node7.example 4242 0\n", 21, &written, nullptr);
             const FILETIME old = SecondsAgo(11 * 60);
             SetFileTime(held, nullptr, nullptr, &old);
         },
         [&](OtherProcess&, HANDLE& held) { CloseHandle(held); }},
    };
    for (const HeldCase& c : cases) {
        Lord.Write("3RDPARTY.DAT", SampleList);
        OtherProcess process;
        HANDLE held = INVALID_HANDLE_VALUE;
        c.Make(process, held);
        Said = 0;
        OnceSaid([&] {
            if (Said == 1) c.Finish(process, held);
            else BreakRequested = 1;  // a second wait would be for nobody
        });
        ProgramRun run(ProgramFolder.Path);
        const ProgramStop stop = run.Run(ConfigureKeys() + InstallKeys(Lord.Slash()) + Keys("q"));
        EXPECT_EQ(stop.ExitCode, 0) << c.Name << ScreenDump();
        EXPECT_EQ(Said, 1) << c.Name;
        EXPECT_TRUE(WaitWasSaid(run.Session)) << c.Name;
        EXPECT_EQ(Lord.Read("3RDPARTY.DAT"), SampleList + Entry()) << c.Name;
        EXPECT_FALSE(Lord.Has("ZORLACFG.LCK")) << c.Name;
        EXPECT_EQ(Notes(stop).find("took over"), std::string::npos) << c.Name;
        if (Said == 0) c.Finish(process, held);
    }
}

}  // namespace
