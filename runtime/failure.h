// The failure convention: a failed operation leaves a DOS error code pending;
// a check that finds one stops the program with a runtime error report. It
// lies below the console, which obeys it at every write, and puts its report
// on the screen itself.
#pragma once

#include <source_location>
#include <string>

// How a stop travels to the program's entry: by unwinding, never by exit().
struct ProgramStop {
    int ExitCode;
    int Signal;  // a termination signal to re-raise after the terminal is restored, else 0
    std::string Reason = {};  // what failed, in the system's words, when a failure or the end of input stopped it
};

// Gives the pending code (0 for none) and clears it.
int IoResult();
// The pending code, left as it is.
int PendingIoError();
// Leaves `code` pending unless another code is pending already.
void SetIoError(int code);
// The same, with what failed in the system's words ("cannot write
// /opt/bbs/lord/ZORLA.CFG: Permission denied"). The stop that the code
// causes carries it.
void SetIoErrorBecause(int code, std::string reason);
const std::string& PendingIoReason();

// The line that tells, after the terminal is given back, why a runtime error
// or the end of input stopped the program: "zorlacfg.exe: cannot write ...",
// its control bytes escaped (runtime/error_text.h). Empty for other ends.
std::string StopReasonLine(const ProgramStop& stop);
// Writes that line, if any, to standard error, and after it the notes the
// run left for the SysOp.
void ReportStopReason(const ProgramStop& stop);
// A line for standard error once the terminal is given back (each line
// once in a run); false when the run has noted it already.
bool NoteForStandardError(std::string line);
// The same line written to standard error at once, for a run that has no
// screen to give back: a script hears of what comes before the change it
// is about (a share) before that change. False when noted already.
bool SayNoteNow(std::string line);

// Stops the program with "Runtime error NNN at XXXX:YYYY." when a code is
// pending; the place names the check that found it.
void CheckIo(std::source_location where = std::source_location::current());

// Ends the program with `code` and no message.
[[noreturn]] void StopProgram(int code);
// Ends it with `code` and the line that tells why on standard error, as a
// runtime error's reason is told, but without a runtime error on the screen.
[[noreturn]] void StopProgramBecause(int code, std::string reason);

// The place of a check as it appears in the report: "XXXX:YYYY".
const char* CheckPlace(std::source_location where, char (&buffer)[10]);

// Ctrl-Break, end of input and termination signals are noticed at the next
// key read, console write or pause. These run that notice.
void NoticeBreakAndSignals();
// While lines are held back from the screen (a long listing draws only what
// can still be seen), a break or a signal is left waiting for the one who
// holds them, to be noticed once they are drawn: the "^C" and the final
// screen then follow every line shown before it.
void HoldBackNotices(bool held);
// A break or a termination signal has arrived and is not noticed yet.
bool BreakOrSignalWaiting();
[[noreturn]] void StopForBreak();
// The end of input stops as Ctrl-Break does, with its reason.
[[noreturn]] void StopForEndOfInput();

// Start of the program: no code pending, no break or signal noticed.
void InitFailure();

// Runs `program` until it stops; gives the stop. Running out of memory is
// runtime error 203.
ProgramStop RunUntilStop(void (*program)());
