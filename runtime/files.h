// Files by DOS name: names resolved without regard to case, byte files for
// copying, erasing, and the atomic replacement of one file by another.
#pragma once

#include <cstddef>
#include <string>

#include "runtime/text.h"

// The POSIX path that a DOS-style name stands for: '\' and '/' separate,
// each existing component is found without regard to case (an exact
// spelling wins), a component that does not exist keeps the given spelling.
std::string ResolveName(const Text& name);

// True when `name` is a regular file that can be opened for reading. Never
// leaves an error pending.
bool FileCanBeRead(const Text& name);

struct ByteFile {
    int Handle = -1;
    bool Written = false;  // created for writing: flushed at the close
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

// `newName` takes the place of `oldName` in one atomic rename, with the old
// file's owner, group and permission bits, and the directory is flushed:
// whatever stops the program, `oldName` holds the old content or the new,
// whole. The old file keeps the spelling it has on disk.
void ReplaceFile(const Text& newName, const Text& oldName);
