// Text files on POSIX: opening through the folder walk, the read window
// refilled, a written file cut back, and the close, which takes an append
// to the file's end under the folder lock. Below stand the append
// (appending.cpp), the replacement of one file by another (replacement.cpp)
// and the open file's record (text_file_parts.cpp). runtime/textfile.cpp
// and the program's file work call these through runtime/textfile.h and
// runtime/text_file_system.h.
#include "runtime/textfile.h"

#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <unistd.h>

#include "runtime/dos_errors.h"
#include "runtime/failure.h"
#include "runtime/file_action.h"
#include "runtime/posix/name_lookup.h"
#include "runtime/posix/read_ahead.h"
#include "runtime/posix/shares.h"
#include "runtime/posix/text_file_parts.h"
#include "runtime/text_file_system.h"

void OpenForReading(TextFile& file, const Text& name)
{
    NoteFileAction("read", name);
    OnceMoreIfStale([&] {
        ResolvedName opened;
        long long length = 0;
        const int handle = OpenRegular(ResolveNameFully(name), O_RDONLY, IoDirection::Reading, &length, &opened);
        AttachOpenedFile(file, handle, opened, FileMode::Reading);
        // A share's server may refuse a read for a while, which only the
        // program's own thread waits out.
        if (handle >= 0 && length >= ReadAheadFrom() && !ShareOfFolder(opened.Where->Handle, opened.Where->Device).Network)
            file.Ahead = StartReadingAhead(handle, file.Buffer.size());
        return handle >= 0;
    });
}

void OpenForWriting(TextFile& file, const Text& name)
{
    NoteFileAction("write", name);
    OnceMoreIfStale([&] {
        const ResolvedName resolved = ResolveNameFully(name);
        const int handle = CreateForWriting(resolved);
        AttachOpenedFile(file, handle, handle >= 0 ? FollowLinks(resolved) : resolved, FileMode::Writing, name);
        file.KeptForCopy = handle >= 0;
        return handle >= 0;
    });
}

void OpenForCreating(TextFile& file, const Text& name)
{
    NoteFileAction("create", name);
    OnceMoreIfStale([&] {
        const ResolvedName resolved = ResolveNameFully(name);
        const int handle = CreateNew(resolved);
        AttachOpenedFile(file, handle, resolved, FileMode::Writing, name);
        return handle >= 0;
    });
}

void OpenForAppending(TextFile& file, const Text& name)
{
    NoteFileAction("append to", name);
    OnceMoreIfStale([&] {
        ResolvedName opened;
        const int handle = OpenRegular(ResolveNameFully(name), O_RDWR | O_APPEND, IoDirection::Writing, nullptr, &opened);
        AttachOpenedFile(file, handle, opened, FileMode::Appending);
        return handle >= 0 && NoteTextEnd(file);
    });
}

bool RefillTextFile(TextFile& file)
{
    // A file of any length can be stopped while it is read.
    NoticeBreakAndSignals();
    if (file.Where != nullptr) NoteFileAction("read", file.Where->Path + file.Name);
    if (file.SourceDone) return false;
    std::size_t wanted = file.Buffer.size();
    if (file.ReadLeft >= 0 && static_cast<long long>(wanted) > file.ReadLeft) wanted = static_cast<std::size_t>(file.ReadLeft);
    int waited = 0;
    for (;;) {
        const ssize_t count = file.Ahead != nullptr ? NextWindowAhead(*file.Ahead, file.Buffer)
                              : wanted == 0           ? 0
                                                      : read(file.Handle, file.Buffer.data(), wanted);
        if (count < 0 && file.Ahead == nullptr && (errno == EINTR || WaitOutShareRefusal(file.Handle, errno, waited)))
            continue;
        if (count < 0) SetIoErrorFromErrno(IoDirection::Reading);
        if (count <= 0) {
            file.SourceDone = true;
            file.Position = file.Filled = 0;
            return false;
        }
        file.Position = 0;
        file.Filled = static_cast<std::size_t>(count);
        if (file.ReadLeft >= 0) file.ReadLeft -= count;
        return true;
    }
}

void CloseFile(TextFile& file)
{
    if (file.Mode == FileMode::Closed) {
        SetIoError(103);
        return;
    }
    file.Ahead.reset();
    bool good = PendingIoError() == 0;
    if (file.Where != nullptr)
        NoteFileAction(file.Mode == FileMode::Reading ? "read" : file.Mode == FileMode::Appending ? "append to" : "write",
                       file.Where->Path + file.Name);
    ActingIn owner(file);
    good = good && owner.Acting;
    if (good && file.Mode == FileMode::Writing) good = FlushTextFile(file);
    if (good && file.Mode == FileMode::Appending) {
        good = LockFolder(*file.Where);
        if (good) {
            good = AppendPending(file);
            UnlockFolder(*file.Where);
        }
    }
    if (good && file.Mode != FileMode::Reading && fsync(file.Handle) != 0 && errno != EINVAL) {
        SetIoErrorFromErrno(IoDirection::Writing);
        good = false;
    }
    if (!good) {
        DiscardFile(file);  // what did not reach the file never will; a temporary file goes
        return;
    }
    const int handle = file.Handle;
    if (file.Mode == FileMode::Writing && file.KeptForCopy) {
        // A copy made of it in this action reads what was written here.
        const long long length = lseek(handle, 0, SEEK_CUR);
        const int kept = length >= 0 ? fcntl(handle, F_DUPFD_CLOEXEC, 0) : -1;
        if (kept >= 0) KeepWrittenFile(file.Given, kept, length);
        else SetIoErrorFromErrno(IoDirection::Writing);
    }
    file.Handle = -1;
    file.Temporary = false;
    DiscardFile(file);
    if (close(handle) != 0) SetIoErrorFromErrno(IoDirection::Writing);
}

// Written text taken back: the file is cut back to what is kept and written
// on from its new end, where the write position would otherwise leave a
// hole.
bool CutWrittenFile(TextFile& file, long long count)
{
    if (file.Where != nullptr) NoteFileAction("write", file.Where->Path + file.Name);
    const int handle = static_cast<int>(file.Handle);
    const off_t written = lseek(handle, 0, SEEK_CUR);
    const off_t kept = written - static_cast<off_t>(count);
    if (written < 0 || ftruncate(handle, kept) != 0 || lseek(handle, kept, SEEK_SET) != kept) {
        SetIoErrorFromErrno(IoDirection::Writing);
        return false;
    }
    return true;
}
