// Files by DOS name: names resolved without regard to case through open
// folder descriptors, byte files for copying, and erasing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/text.h"

// The POSIX path that a DOS-style name stands for: '\' and '/' separate,
// each existing component is found without regard to case (of several, the
// one in upper case, else the first in byte order), a component that does
// not exist keeps the given spelling. For messages and tests: the program
// itself never opens a file by a path string.
std::string ResolveName(const Text& name);

// Each action of the program runs between these: a folder walked once in it
// is the folder that the rest of the action reads and writes, even when its
// name is given to another folder meanwhile.
void BeginFileAction();
void EndFileAction();

// True when `name` is a regular file that can be opened for reading. Never
// leaves an error pending.
bool FileCanBeRead(const Text& name);

struct ByteFile {
    std::intptr_t Handle = -1;
    bool Written = false;  // created for writing: flushed at the close
    std::string Name;      // as the program named it, for the reason of a failure
    ByteFile() = default;
    ByteFile(const ByteFile&) = delete;
    ByteFile& operator=(const ByteFile&) = delete;
    ~ByteFile();
};

void OpenBytesForReading(ByteFile& file, const Text& name);
void CreateBytes(ByteFile& file, const Text& name);
// The count read; 0 at the end or on a failure (left pending).
std::size_t ReadBytes(ByteFile& file, char* buffer, std::size_t size);
// A write that writes fewer bytes than it was given fails with 101.
void WriteBytes(ByteFile& file, const char* buffer, std::size_t size);
void CloseBytes(ByteFile& file);

// Erases a file. A file that nobody may write (the DOS read-only attribute)
// is refused with access denied, as DOS refuses it.
void EraseFile(const Text& name);
