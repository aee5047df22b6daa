// Internal to the Windows file layer: the file the program runs from, which
// the system lets a running program rename but not delete. The folders hand
// it a file's full path (its folder's path and its name, without the
// long-path prefix), and it asks nothing of them.
#pragma once

#include <string>

// True when `path` is the running program's own file, under whatever name
// or spelling it was reached.
bool IsRunningProgram(const std::wstring& path);

// Takes the running program's file from its name at once and has it
// deleted once the program has ended. On a failure the file keeps its name
// and the DOS code is left pending.
void RemoveRunningProgram(const std::wstring& path);
