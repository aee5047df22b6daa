// Internal to the Windows file layer: the file the program runs from, which
// the system lets a running program rename but not delete.
#pragma once

#include "runtime/windows/file_system.h"

// True when `resolved` is the running program's own file, under whatever
// name or spelling it was reached.
bool IsRunningProgram(const ResolvedName& resolved);

// Takes the running program's file from its name at once and has it
// deleted once the program has ended. On a failure the file keeps its name
// and the DOS code is left pending.
void RemoveRunningProgram(const ResolvedName& resolved);
