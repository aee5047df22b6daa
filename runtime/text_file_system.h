// What each platform's text file layer gives the shared line reading and
// writing of runtime/textfile.cpp.
#pragma once

#include <cstddef>

#include "runtime/textfile.h"

// The end of a DOS text.
constexpr char CtrlZ = '\x1A';
// A file is read through a window of this size.
constexpr std::size_t ReadWindow = 64 * 1024;
// A written file's buffer is taken to the file when it grows past this.
constexpr std::size_t WriteWindow = 64 * 1024;
// How much of a file's end an append looks at for a Ctrl-Z and an open
// last line.
constexpr long long AppendTailScan = 128;

// Every field of `file` back to that of a file never opened, once the
// platform has let go of its handles and its folder lock.
void ClearTextFileState(TextFile& file);

// Refills the read window from the file; false when the file has nothing
// more (a failure is left pending).
bool RefillTextFile(TextFile& file);
// Takes what is pending to a file opened for writing; false on a failure.
bool FlushTextFile(TextFile& file);
// Cuts the last `count` bytes off what a file opened for writing has taken
// to the file, so that the next write follows what is left; false on a
// failure.
bool CutWrittenFile(TextFile& file, long long count);
