// Internal to the Windows runtime: what the parts of the file layer hand the
// system alike, below them all (the folders, the lock files on a share, the
// running program's removal): paths in the form the calls take, and writes
// that reach the disk whole, a failure left pending as a DOS code.
#pragma once

#include <cstddef>
#include <string>
#include <windows.h>

// A full path as the system calls take it: with the long-path prefix when
// it is longer than MAX_PATH allows.
std::wstring ApiPath(const std::wstring& full);

// Writes all of `buffer`; a short write is a failure (101).
bool WriteWhole(HANDLE handle, const char* buffer, std::size_t size);
// The written file reaches the disk.
bool FlushToDisk(HANDLE handle);
