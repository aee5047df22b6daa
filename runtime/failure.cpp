// The pending DOS error code, its check with the runtime error report, and
// the stops that unwind to the program's entry.
#include "runtime/failure.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "runtime/error_text.h"
#include "runtime/interrupts.h"
#include "runtime/screen.h"

volatile std::sig_atomic_t BreakRequested = 0;
volatile std::sig_atomic_t TerminationSignal = 0;
volatile std::sig_atomic_t WindowResized = 0;
volatile std::sig_atomic_t ResumedFromStop = 0;

static int PendingCode = 0;
static std::string PendingReason;

int IoResult()
{
    const int code = PendingCode;
    PendingCode = 0;
    PendingReason.clear();
    return code;
}

int PendingIoError() { return PendingCode; }

void SetIoError(int code)
{
    if (PendingCode == 0) PendingCode = code;
}

void SetIoErrorBecause(int code, std::string reason)
{
    if (PendingCode != 0) return;
    PendingCode = code;
    PendingReason = std::move(reason);
}

const std::string& PendingIoReason() { return PendingReason; }

// What a DOS code means, for a failure whose own words are not known.
static const char* DosCodeMeaning(int code)
{
    switch (code) {
    case 2: return "file not found";
    case 3: return "path not found";
    case 4: return "too many open files";
    case 5: return "access denied";
    case 6: return "invalid file handle";
    case 8: return "not enough memory";
    case 17: return "not the same device";
    case 100: return "disk read error";
    case 101: return "disk write error";
    case 103: return "file not open";
    case 104: return "file not open for input";
    case 105: return "file not open for output";
    case 150: return "disk is write-protected";
    case 203: return "out of memory";
    default: return "input/output error";
    }
}

// The notes of the run, and whether each went out already.
struct NoteForLater {
    std::string Line;
    bool Written = false;
};
static std::vector<NoteForLater> NotesForStandardError;

static bool NotedAlready(const std::string& line)
{
    for (const NoteForLater& note : NotesForStandardError)
        if (note.Line == line) return true;
    return false;
}

bool NoteForStandardError(std::string line)
{
    if (NotedAlready(line)) return false;
    NotesForStandardError.push_back({std::move(line), false});
    return true;
}

bool SayNoteNow(std::string line)
{
    if (NotedAlready(line)) return false;
    WriteErrorLine(line);
    NotesForStandardError.push_back({std::move(line), true});
    return true;
}

void ReportStopReason(const ProgramStop& stop)
{
    const std::string line = StopReasonLine(stop);
    if (!line.empty()) WriteErrorLine(line);
    for (const NoteForLater& note : NotesForStandardError)
        if (!note.Written) WriteErrorLine(note.Line);
    NotesForStandardError.clear();
}

std::string StopReasonLine(const ProgramStop& stop)
{
    if (stop.Signal != 0 || stop.ExitCode == 0) return std::string();
    // The reason names files and folders, whose names may hold anything.
    if (!stop.Reason.empty()) return EscapeControls("zorlacfg.exe: " + stop.Reason);
    if (stop.ExitCode == 255) return std::string();  // Ctrl-C
    char code[8];
    std::snprintf(code, sizeof code, "%03d", stop.ExitCode % 1000);
    return std::string("zorlacfg.exe: runtime error ") + code + ": " + DosCodeMeaning(stop.ExitCode);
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

// A stop's line goes onto the screen from here, as the DOS runtime wrote its
// own report, not through the console: the console stands above the failure
// convention and obeys it at every write. It goes as a console write goes, a
// break or a signal noticed before each piece of it; the code that stopped
// the program is taken already, so no pending one holds it back.
static void ShowStopLine(std::string_view line)
{
    for (const std::string_view piece : {line, std::string_view("\r"), std::string_view("\n")}) {
        NoticeBreakAndSignals();
        PutOnScreen(piece);
    }
}

void CheckIo(std::source_location where)
{
    if (PendingCode == 0) return;
    std::string reason = std::move(PendingReason);
    const int code = IoResult();
    char place[10];
    char message[48];
    std::snprintf(message, sizeof message, "Runtime error %03d at %s.", code % 1000, CheckPlace(where, place));
    ShowStopLine(message);
    throw ProgramStop{code, 0, std::move(reason)};
}

void StopProgram(int code) { throw ProgramStop{code, 0}; }

void StopProgramBecause(int code, std::string reason) { throw ProgramStop{code, 0, std::move(reason)}; }

[[noreturn]] static void StopAsBreak(std::string reason)
{
    BreakRequested = 0;
    PendingCode = 0;
    PendingReason.clear();
    ShowStopLine("^C");
    throw ProgramStop{255, 0, std::move(reason)};
}

void StopForBreak() { StopAsBreak(std::string()); }

// The SysOp who pressed Ctrl-C knows why it stopped; a script whose keys
// ran out would see only the 255 of a Ctrl-C.
void StopForEndOfInput() { StopAsBreak("the input ended (standard input gave no more keys)"); }

static bool NoticesHeld = false;

void HoldBackNotices(bool held) { NoticesHeld = held; }

bool BreakOrSignalWaiting() { return TerminationSignal != 0 || BreakRequested != 0; }

void NoticeBreakAndSignals()
{
    if (NoticesHeld) return;
    if (TerminationSignal != 0) {
        const int signal = TerminationSignal;
        throw ProgramStop{128 + signal, signal};
    }
    if (BreakRequested != 0) StopForBreak();
}

void InitFailure()
{
    NotesForStandardError.clear();
    NoticesHeld = false;
    PendingCode = 0;
    PendingReason.clear();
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
        PendingReason.clear();
        // No check found this one: the place is the catch's own, which is
        // the same in every run wherever the allocation failed.
        char place[10];
        char message[48];
        std::snprintf(message, sizeof message, "Runtime error 203 at %s.",
                      CheckPlace(std::source_location::current(), place));
        ShowStopLine(message);
        return ProgramStop{203, 0};
    }
}
