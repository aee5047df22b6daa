// What each platform's text file layer gives the shared line reading and
// writing of runtime/textfile.cpp.
#pragma once

#include <cstddef>

#include "runtime/textfile.h"

// A written file's buffer is taken to the file when it grows past this.
constexpr std::size_t WriteWindow = 64 * 1024;

// Refills the read window from the file; false when the file has nothing
// more (a failure is left pending).
bool RefillTextFile(TextFile& file);
// Takes what is pending to a file opened for writing; false on a failure.
bool FlushTextFile(TextFile& file);
