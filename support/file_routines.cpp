// Presence test, delete-if-present and the checked byte copy.
#include "support/file_routines.h"

#include "runtime/failure.h"
#include "runtime/files.h"

constexpr std::size_t CopyBlock = 2048;

bool FilePresent(const Text& name) { return FileCanBeRead(name); }

void DeleteIfPresent(const Text& name)
{
    if (FilePresent(name)) EraseFile(name);
}

void CopyFileBytes(const Text& source, const Text& destination)
{
    ByteFile from;
    ByteFile to;
    OpenBytesForReading(from, source);
    CheckIo();  // a missing source stops the copy before the destination is touched
    CreateBytes(to, destination);
    CheckIo();
    char buffer[CopyBlock];
    for (;;) {
        const std::size_t count = ReadBytes(from, buffer, sizeof buffer);
        CheckIo();
        if (count == 0) break;
        WriteBytes(to, buffer, count);
        CheckIo();
    }
    CloseBytes(from);
    CheckIo();
    CloseBytes(to);
    CheckIo();
}
