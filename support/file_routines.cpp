// Presence test, delete-if-present, the checked byte copy and comparison.
#include "support/file_routines.h"

#include <cstring>

#include "runtime/dry_run.h"
#include "runtime/failure.h"
#include "runtime/files.h"
#include "support/file_changes.h"

constexpr std::size_t CopyBlock = 2048;

bool FilePresent(const Text& name) { return FileCanBeRead(FileToRead(name)); }

void DeleteIfPresent(const Text& name)
{
    if (!FilePresent(name)) return;
    // Said by the path it had: once it is gone, nothing is found there.
    const Text shown = FileChangesSaid() ? ShownName(name) : name;
    EraseFile(FileToChange(name));
    if (PendingIoError() == 0) ReportFileChange(shown, FileChange::Deleted);
}

// As much as the buffer takes, short only at the end of the file.
static std::size_t ReadFull(ByteFile& file, char* buffer, std::size_t size)
{
    std::size_t got = 0;
    while (got < size) {
        const std::size_t count = ReadBytes(file, buffer + got, size - got);
        CheckIo();
        if (count == 0) break;
        got += count;
    }
    return got;
}

bool FilesHoldSameBytes(const Text& first, const Text& second)
{
    const bool firstThere = FileCanBeRead(first);
    const bool secondThere = FileCanBeRead(second);
    if (!firstThere || !secondThere) return firstThere == secondThere;
    ByteFile a;
    ByteFile b;
    OpenBytesForReading(a, first);
    CheckIo();
    OpenBytesForReading(b, second);
    CheckIo();
    static char one[64 * 1024], other[64 * 1024];
    bool same = true;
    for (;;) {
        const std::size_t count = ReadFull(a, one, sizeof one);
        const std::size_t otherCount = ReadFull(b, other, sizeof other);
        if (count != otherCount || std::memcmp(one, other, count) != 0) {
            same = false;
            break;
        }
        if (count < sizeof one) break;
    }
    CloseBytes(a);
    CheckIo();
    CloseBytes(b);
    CheckIo();
    return same;
}

bool FileHoldsNul(const Text& name)
{
    if (!FileCanBeRead(name)) return false;
    ByteFile file;
    OpenBytesForReading(file, name);
    CheckIo();
    static char buffer[64 * 1024];
    bool nul = false;
    for (;;) {
        const std::size_t count = ReadBytes(file, buffer, sizeof buffer);
        CheckIo();
        if (count == 0) break;
        if (std::memchr(buffer, '\0', count) != nullptr) {
            nul = true;
            break;
        }
    }
    CloseBytes(file);
    CheckIo();
    return nul;
}

void CopyFileBytes(const Text& source, const Text& destination)
{
    ByteFile from;
    ByteFile to;
    OpenBytesForReading(from, FileToRead(source));
    CheckIo();  // a missing source stops the copy before the destination is touched
    CreateBytes(to, FileToChange(destination));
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
