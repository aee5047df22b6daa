// The pending DOS error code, its check with the runtime error report, and
// the stops that unwind to the program's entry.
#include "runtime/failure.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "runtime/console.h"
#include "runtime/interrupts.h"

volatile std::sig_atomic_t BreakRequested = 0;
volatile std::sig_atomic_t TerminationSignal = 0;
volatile std::sig_atomic_t WindowResized = 0;
volatile std::sig_atomic_t ResumedFromStop = 0;

static int PendingCode = 0;

int IoResult()
{
    const int code = PendingCode;
    PendingCode = 0;
    return code;
}

int PendingIoError() { return PendingCode; }

void SetIoError(int code)
{
    if (PendingCode == 0) PendingCode = code;
}

const char* CheckPlace(std::source_location where, char (&buffer)[10])
{
    // The segment stands for the source file (by its name alone, so that it
    // does not depend on where the tree was built), the offset for the line.
    const char* file = where.file_name();
    if (const char* slash = std::strrchr(file, '/')) file = slash + 1;
    unsigned hash = 2166136261u;
    for (const char* c = file; *c != '\0'; ++c) hash = (hash ^ static_cast<unsigned char>(*c)) * 16777619u;
    const unsigned segment = (hash ^ (hash >> 16)) & 0xFFFFu;
    std::snprintf(buffer, sizeof buffer, "%04X:%04X", segment, where.line() & 0xFFFFu);
    return buffer;
}

void CheckIo(std::source_location where)
{
    if (PendingCode == 0) return;
    const int code = IoResult();
    char place[10];
    char message[48];
    std::snprintf(message, sizeof message, "Runtime error %03d at %s.", code % 1000, CheckPlace(where, place));
    ConsoleWrite(Text(message));
    ConsoleWriteLn();
    throw ProgramStop{code, 0};
}

void StopProgram(int code) { throw ProgramStop{code, 0}; }

void StopForBreak()
{
    BreakRequested = 0;
    PendingCode = 0;
    ConsoleWrite(Text("^C"));
    ConsoleWriteLn();
    throw ProgramStop{255, 0};
}

void NoticeBreakAndSignals()
{
    if (TerminationSignal != 0) {
        const int signal = TerminationSignal;
        throw ProgramStop{128 + signal, signal};
    }
    if (BreakRequested != 0) StopForBreak();
}

void InitFailure()
{
    PendingCode = 0;
    BreakRequested = 0;
    TerminationSignal = 0;
}

ProgramStop RunUntilStop(void (*program)())
{
    try {
        program();
        return ProgramStop{0, 0};
    } catch (const ProgramStop& stop) {
        return stop;
    } catch (const std::bad_alloc&) {
        PendingCode = 0;
        ConsoleWrite(Text("Runtime error 203."));
        ConsoleWriteLn();
        return ProgramStop{203, 0};
    }
}
