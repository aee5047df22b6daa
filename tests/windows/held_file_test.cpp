// A rewritten host file whose old file another program (a node of the game,
// an indexer) holds open without delete sharing: the move is tried again on
// the runtime's clock until it lets go; held for good, the program stops with
// a runtime error that names the file, the old file intact and no temporary
// file left.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>
#include <windows.h>

#include "lord_folder.h"
#include "runtime/failure.h"
#include "runtime/interrupts.h"
#include "runtime/textfile.h"
#include "runtime/windows/replacement_move.h"

namespace {

struct HeldFileTest : ::testing::Test {
    LordFolder Lord;
    HANDLE Holder = INVALID_HANDLE_VALUE;

    void SetUp() override
    {
        IoResult();
        Lord.Write("bar.txt", BoardOfLines(18));
    }
    void TearDown() override
    {
        UseMoveCall(nullptr);
        LetGo();
    }
    // The other program reads the board, sharing reading and writing but not
    // deletion, as most programs open a file.
    void Hold(const std::string& name)
    {
        Holder = CreateFileW((Lord.Folder.Path / name).wstring().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(Holder, INVALID_HANDLE_VALUE) << GetLastError();
    }
    void LetGo()
    {
        if (Holder != INVALID_HANDLE_VALUE) CloseHandle(Holder);
        Holder = INVALID_HANDLE_VALUE;
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(Lord.Folder.Path)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    void Replace(const std::string& text)
    {
        TextFile old;
        TextFile replacement;
        OpenForReplacing(old, replacement, Text(Lord.Slash() + "BAR.TXT"), "BAR1.BAK");
        WriteText(replacement, Text(text));
        CloseFile(old);
        CommitReplacement(replacement);
    }
};

// The runtime's clock driven by the test: the tries take no real time.
struct DrivenClock {
    ScriptedSession Session;
    DrivenClock() { UseScriptedSession(&Session); }
    ~DrivenClock() { UseScriptedSession(nullptr); }
};

TEST_F(HeldFileTest, TheMoveIsTriedAgainUntilTheOtherProgramLetsGo)
{
    DrivenClock clock;
    Hold("bar.txt");
    std::vector<DWORD> refusals;
    UseMoveCall([&](const wchar_t* from, const wchar_t* to, DWORD flags) {
        if (refusals.size() == 2) LetGo();
        const BOOL moved = MoveFileExW(from, to, flags);
        if (!moved) refusals.push_back(GetLastError());
        return moved;
    });
    Replace("new\r\n");
    EXPECT_EQ(IoResult(), 0);
    // Refused by the system itself while the other handle was open.
    ASSERT_EQ(refusals.size(), 2u);
    for (const DWORD refusal : refusals)
        EXPECT_TRUE(refusal == ERROR_ACCESS_DENIED || refusal == ERROR_SHARING_VIOLATION) << refusal;
    EXPECT_EQ(Lord.Read("bar.txt"), "new\r\n");
    EXPECT_EQ(Names(), (std::vector<std::string>{"LORD.EXE", "bar.txt"}));
    // Waited on the program's clock, a little, not the whole time allowed.
    EXPECT_GE(clock.Session.SleptNanoseconds, 100'000'000);
    EXPECT_LT(clock.Session.SleptNanoseconds, 1'000'000'000);
}

TEST_F(HeldFileTest, AFileHeldForGoodStopsTheProgramWithItsNameAndStandsAsItWas)
{
    Lord.Write("3RDPARTY.DAT", SampleList);
    Hold("bar.txt");
    TempDir programFolder;
    ProgramRun program(programFolder.Path);
    const ProgramStop stop = program.Run(ConfigureKeys() + InstallKeys(Lord.Slash()) + Keys("q"));
    EXPECT_NE(stop.ExitCode, 0) << ScreenDump();
    EXPECT_NE(ScreenDump().find("Runtime error"), std::string::npos) << ScreenDump();
    EXPECT_EQ(StopReasonLine(stop).rfind("zorlacfg.exe: cannot replace " + Lord.Slash() + "bar.txt: another program holds it open", 0), 0u)
        << StopReasonLine(stop);
    // Never written over in place, and the new board's temporary file gone.
    EXPECT_EQ(Lord.Read("bar.txt"), BoardOfLines(18));
    EXPECT_EQ(Names(), (std::vector<std::string>{"3RDPARTY.DAT", "LORD.EXE", "ZORLA.CFG", "bar.txt"}));
    // A few seconds of the program's clock, said on the bottom row meanwhile.
    EXPECT_GE(program.Session.SleptNanoseconds, 3'000'000'000);
    EXPECT_LT(program.Session.SleptNanoseconds, 10'000'000'000);
    bool said = false;
    for (const ScreenMemory& frame : program.Session.Frames)
        said = said || ScreenRow(frame, ScreenRows).find("Waiting for another program to let go of ...") != std::string::npos;
    EXPECT_TRUE(said);
}

TEST_F(HeldFileTest, CtrlCWhileTheMoveWaitsLeavesTheOldFileAndNoTemporary)
{
    DrivenClock clock;
    Hold("bar.txt");
    int tries = 0;
    UseMoveCall([&](const wchar_t* from, const wchar_t* to, DWORD flags) {
        ++tries;
        BreakRequested = 1;
        return MoveFileExW(from, to, flags);
    });
    EXPECT_THROW(Replace("new\r\n"), ProgramStop);
    EXPECT_EQ(tries, 1);
    EXPECT_EQ(Lord.Read("bar.txt"), BoardOfLines(18));
    EXPECT_EQ(Names(), (std::vector<std::string>{"LORD.EXE", "bar.txt"}));
    IoResult();
}

}  // namespace
