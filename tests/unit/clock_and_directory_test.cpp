// The hundredths clock, the pause across midnight, the stamps and the
// program's directory, on the scripted clock.
#include <gtest/gtest.h>

#include "runtime/host.h"
#include "support/pause.h"
#include "runtime/failure.h"
#include "support/program_directory.h"
#include "support/text_routines.h"

namespace {

constexpr std::int64_t Hundredth = 10'000'000;

std::int64_t At(int hour, int minute, int second, int hundredths)
{
    return (((hour * 60LL + minute) * 60 + second) * 100 + hundredths) * Hundredth;
}

struct ClockTest : ::testing::Test {
    ScriptedSession Session;
    void SetUp() override { UseScriptedSession(&Session); }
    void TearDown() override { UseScriptedSession(nullptr); }
};

TEST_F(ClockTest, ClockReadings)
{
    Session.ClockNanoseconds = At(23, 59, 59, 99);
    EXPECT_EQ(ClockHundredths(), 8639999);
    Session.ClockNanoseconds = 0;
    EXPECT_EQ(ClockHundredths(), 0);
    Session.ClockNanoseconds = At(9, 5, 3, 42);
    EXPECT_EQ(TimeStamp(), "09:05:03");
    Session.ClockNanoseconds = 0;
    EXPECT_EQ(TimeStamp(), "00:00:00");
    Session.ClockNanoseconds = At(23, 59, 59, 0);
    EXPECT_EQ(TimeStamp(), "23:59:59");
    Session.Year = 1999;
    Session.Month = 12;
    Session.Day = 31;
    EXPECT_EQ(DateStamp(), "12/31/1999");
}

struct PauseCase {
    std::int64_t Start;
    int Length;
};

TEST_F(ClockTest, PauseEndsWithTheFirstReadingPastItsLengthAlsoAcrossMidnight)
{
    const PauseCase cases[] = {
        {At(12, 0, 0, 0), 10},             // on a tick
        {At(12, 0, 0, 0) + 4'000'000, 10}, // within a tick: the rest of it counts as the first
        {At(23, 59, 59, 90), 10},
        {At(23, 59, 59, 99) + 9'000'000, 40},
        {At(23, 59, 59, 95), 20},
    };
    for (const PauseCase& c : cases) {
        Session.ClockNanoseconds = c.Start;
        Session.SleptNanoseconds = 0;
        PauseHundredths(c.Length);
        const std::int64_t slept = Session.SleptNanoseconds;
        // From the start's tick, past the target: n to n + 1 hundredths.
        EXPECT_GT(slept, (c.Length) * Hundredth - Hundredth) << c.Start;
        EXPECT_LE(slept, (c.Length + 1) * Hundredth) << c.Start;
    }
}

TEST_F(ClockTest, EmptyPausesReturnAtOnce)
{
    for (int length : {0, -3}) {
        PauseHundredths(length);
        EXPECT_EQ(Session.SleptNanoseconds, 0);
    }
}

struct DirectoryCase {
    const char* Path;
    const char* Directory;
};

TEST_F(ClockTest, ProgramDirectoryIsTheFolderOfTheProgramFileWhateverItIsCalled)
{
    const DirectoryCase cases[] = {
        {"/opt/bbs/zorla/zorlacfg.exe", "/opt/bbs/zorla/"},
        {"/zorlacfg.exe", "/"},
#ifdef _WIN32
        {"C:\\BBS\\DOORS\\ZORLACFG.EXE", "C:\\BBS\\DOORS\\"},
#else
        // A backslash in a POSIX name is part of the name: a program file
        // renamed to hold "..\\" pieces still names its own folder.
        {"/opt/bbs/zorla/..\\..\\victim\\zorlacfg.exe", "/opt/bbs/zorla/"},
        {"/opt/bbs/a\\b/zorlacfg.exe", "/opt/bbs/a\\b/"},
#endif
        {"/opt/door/setup.exe", "/opt/door/"},
        {"/opt/door/zorlacfg", "/opt/door/"},
        {"/x.exe", "/"},
    };
    for (const DirectoryCase& c : cases) {
        Session.ProgramPath = c.Path;
        EXPECT_EQ(ProgramDirectory(), c.Directory) << c.Path;
        EXPECT_EQ(IoResult(), 0) << c.Path;
    }
}

TEST_F(ClockTest, AProgramFileThatCannotBeFoundGivesNoFolder)
{
    for (const char* path : {"", "zorlacfg.exe"}) {
        Session.ProgramPath = path;
        EXPECT_EQ(ProgramDirectory(), "") << path;
        EXPECT_EQ(IoResult(), 2) << path;
    }
}

}  // namespace
