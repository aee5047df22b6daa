// Running out of memory ends the program as any runtime error does: the
// report with its place on the screen, code 203, and its reason afterwards.
#include <gtest/gtest.h>

#include <new>
#include <regex>
#include <string>

#include "runtime/console.h"
#include "runtime/failure.h"
#include "runtime/screen.h"
#include "scripted_run.h"

namespace {

void RunsOutOfMemoryAtOnce() { throw std::bad_alloc(); }

// Deep in a screen of text, with a file failure still pending.
void RunsOutOfMemoryLater()
{
    ConsoleWrite(Text("Reading the list..."));
    ConsoleWriteLn();
    SetIoError(101);
    throw std::bad_alloc();
}

TEST(OutOfMemory, StopsWithCode203AtTheSamePlaceWhereverTheAllocationFailed)
{
    std::string places[2];
    int run = 0;
    for (void (*program)() : {RunsOutOfMemoryAtOnce, RunsOutOfMemoryLater}) {
        InitFailure();
        ResetScreen(Screen);
        const ProgramStop stop = RunUntilStop(program);
        EXPECT_EQ(stop.ExitCode, 203);
        EXPECT_EQ(stop.Signal, 0);
        EXPECT_EQ(PendingIoError(), 0) << "the pending code would stop the next run";
        EXPECT_EQ(StopReasonLine(stop), "zorlacfg.exe: runtime error 203: out of memory");

        const int reportRow = Screen.Row - 1;  // the report ends its line
        const std::string report = ScreenRow(reportRow);
        std::smatch place;
        ASSERT_TRUE(std::regex_match(report, place, std::regex("Runtime error 203 at ([0-9A-F]{4}:[0-9A-F]{4})\\.")))
            << ScreenDump();
        places[run++] = place[1];
    }
    EXPECT_EQ(ScreenRow(1), "Reading the list...");
    EXPECT_EQ(places[0], places[1]);
}

}  // namespace
