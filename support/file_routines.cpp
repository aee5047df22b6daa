// Presence test, delete-if-present and the checked byte copy.
#include "support/file_routines.h"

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
