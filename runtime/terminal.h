// The real terminal: raw mode and its undoing, signals, key bytes decoded,
// and the frames that mirror the screen onto it.
#pragma once

#include "runtime/failure.h"

// Takes the terminal over. FinishTerminal gives it back, on every end.
// False, with the reason told on standard error and the terminal untouched,
// when the terminal on standard output cannot place the cursor.
bool StartTerminal();
// Sends the last frame, restores modes, cursor and colours, brings the
// user's screen back and leaves the final rows of the program's screen below.
// Gives the exit code; a termination signal is raised again instead, so that
// whoever started the program sees it.
int FinishTerminal(const ProgramStop& stop);

// A command run from a script: the terminal is neither set up nor shown,
// but Ctrl-C and the termination signals stop the program between its
// steps as they do on the terminal, and a closed standard descriptor is
// filled so that no file opened takes its place. FinishHeadless gives the
// exit code, or raises a termination signal again.
void StartHeadless();
int FinishHeadless(const ProgramStop& stop);

// Whether standard output is a terminal, which would obey control bytes.
bool StandardOutputIsTerminal();

// The next PC key code, or -1 when the input has ended.
int TerminalReadKey();

// Sends what changed on the screen since the last frame.
void TerminalPresent();

// After a sleep was interrupted by a signal: redraw after a resize or a
// resume from a stop.
void TerminalAfterInterruption();
