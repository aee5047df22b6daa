// Internal to the Windows runtime: the event that Ctrl-C, Ctrl-Break and the
// closing of the console window set, so that every wait (a key, a pause)
// ends and the program notices them.
#pragma once

#include <windows.h>

HANDLE WakeUpEvent();

// Waits for `handle` or the wake-up for at most `milliseconds` (INFINITE for
// no limit). True when `handle` is signalled; after a wake-up, Ctrl-Break
// and the close are noticed (they stop the program) and the wait goes on.
bool WaitOrNotice(HANDLE handle, DWORD milliseconds);
