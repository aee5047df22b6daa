// Text files on POSIX: opening through the folder walk, the read window
// refilled, the close, and appends at the end under the folder lock. The
// replacement of one file by another (replacement.cpp) and the open file's
// record (text_file_parts.cpp) stand below. runtime/textfile.cpp and the
// program's file work call these through runtime/textfile.h.
#include "runtime/textfile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "runtime/dos_errors.h"
#include "runtime/failure.h"
#include "runtime/file_action.h"
#include "runtime/posix/name_lookup.h"
#include "runtime/posix/shares.h"
#include "runtime/posix/text_file_parts.h"
#include "runtime/text_file_system.h"

void OpenForReading(TextFile& file, const Text& name)
{
    NoteFileAction("read", name);
    OnceMoreIfStale([&] {
        ResolvedName opened;
        const int handle = OpenRegular(ResolveNameFully(name), O_RDONLY, IoDirection::Reading, nullptr, &opened);
        AttachOpenedFile(file, handle, opened, FileMode::Reading);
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
        return handle >= 0;
    });
}

static bool ReadAt(int handle, char* buffer, std::size_t size, long long offset)
{
    const ssize_t count = ReadSomeAt(handle, buffer, size, offset);
    if (count < 0) {
        SetIoErrorFromErrno(IoDirection::Reading);
        return false;
    }
    if (static_cast<std::size_t>(count) != size) {
        FailFileAction(100, "the file shrank while it was read");
        return false;
    }
    return true;
}

// The name under which a file cut at a Ctrl-Z is built anew: its own name
// with the extension "$$$", in its folder.
static std::string CutFileName(const std::string& name)
{
    const std::size_t dot = name.rfind('.');
    return (dot == std::string::npos ? name : name.substr(0, dot)) + ".$$$";
}

// A file whose text ends at a Ctrl-Z near its end, appended to: built anew
// without the Ctrl-Z bytes there, with the appended lines after, and put in
// the old one's place as a rewritten file is. Cut in place at the Ctrl-Z,
// it would lose whatever another node appended after it, even at that very
// moment; built anew, nothing but the Ctrl-Z bytes goes, and what arrives
// meanwhile is carried over.
static bool AppendByRebuilding(TextFile& file, long long tailStart, long long length)
{
    TextFile rebuilt;
    if (!StartReplacement(rebuilt, file.Where, CutFileName(file.Name), file.Name, static_cast<int>(file.Handle), length))
        return false;
    if (RefusedAsHoled(static_cast<int>(file.Handle), length)) return false;
    std::vector<char> buffer(ReadWindow);
    char last = '\n';
    for (long long offset = 0; offset < length;) {
        NoticeBreakAndSignals();
        const std::size_t wanted = static_cast<std::size_t>(std::min<long long>(length - offset, ReadWindow));
        if (!ReadAt(static_cast<int>(file.Handle), buffer.data(), wanted, offset)) return false;
        std::size_t kept = wanted;
        if (offset + static_cast<long long>(wanted) > tailStart) {
            const std::size_t from = offset >= tailStart ? 0 : static_cast<std::size_t>(tailStart - offset);
            kept = static_cast<std::size_t>(std::remove(buffer.begin() + static_cast<std::ptrdiff_t>(from),
                                                        buffer.begin() + static_cast<std::ptrdiff_t>(wanted), CtrlZ)
                                            - buffer.begin());
        }
        if (!WriteWhole(static_cast<int>(rebuilt.Handle), buffer.data(), kept)) return false;
        if (kept > 0) last = buffer[kept - 1];
        offset += static_cast<long long>(wanted);
    }
    if (!file.Pending.empty() && last != '\n' && last != '\r') file.Pending.insert(0, "\r\n");
    rebuilt.Pending.swap(file.Pending);
    CommitReplacement(rebuilt);
    return PendingIoError() == 0;
}

// Whether `bytes` stand whole in the last `window` bytes of `handle`.
static bool StandsNearTheEnd(int handle, const std::string& bytes, long long window, bool& failed)
{
    struct stat info{};
    if (fstat(handle, &info) != 0) {
        SetIoErrorFromErrno(IoDirection::Reading);
        failed = true;
        return false;
    }
    const long long from = info.st_size > window ? info.st_size - window : 0;
    std::string tail(static_cast<std::size_t>(info.st_size - from), '\0');
    if (!ReadAt(handle, tail.data(), tail.size(), from)) {
        failed = true;
        return false;
    }
    return tail.find(bytes) != std::string::npos;
}

// On a network share an append is not atomic (NFS writes at the size it
// last saw): the lines just appended are read back through a fresh open,
// and appended once more where they are not there whole, which is said.
static bool ReadBackOnShare(TextFile& file)
{
    const Folder& where = *file.Where;
    if (!ShareOfFolder(where.Handle, where.Device).Network) return true;
    if (fsync(file.Handle) != 0 && errno != EINVAL) {
        SetIoErrorFromErrno(IoDirection::Writing);
        return false;
    }
    // What other nodes append meanwhile may follow: the lines are looked
    // for in a window well past their own length.
    const long long window = static_cast<long long>(file.Pending.size()) + 1024 * 1024;
    const int fresh = openat(where.Handle, file.Name.c_str(), O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fresh < 0) {
        SetIoErrorFromErrno(IoDirection::Writing);
        return false;
    }
    bool failed = false;
    bool whole = StandsNearTheEnd(fresh, file.Pending, window, failed);
    if (!whole && !failed) {
        NoteForStandardError("zorlacfg.exe: note: the lines appended to " + where.Path + file.Name
                             + " did not reach the share whole; they were appended once more");
        whole = WriteWhole(fresh, file.Pending.data(), file.Pending.size()) && fsync(fresh) == 0;
        if (!whole && PendingIoError() == 0) SetIoErrorFromErrno(IoDirection::Writing);
    }
    if (close(fresh) != 0 && whole) {
        SetIoErrorFromErrno(IoDirection::Writing);
        whole = false;
    }
    return whole && !failed;
}

// Appending, at the close: the end of the text as the file is now, and a
// line end first where the last line has none. All of it goes in one write
// at the end of the file, so that lines that the game appends meanwhile are
// never overwritten.
static bool AppendPending(TextFile& file)
{
    struct stat info{};
    if (fstat(file.Handle, &info) != 0) {
        SetIoErrorFromErrno(IoDirection::Writing);
        return false;
    }
    const long long length = info.st_size;
    const long long tailStart = length > AppendTailScan ? length - AppendTailScan : 0;
    char tail[AppendTailScan];
    const std::size_t tailSize = static_cast<std::size_t>(length - tailStart);
    if (!ReadAt(file.Handle, tail, tailSize, tailStart)) return false;
    if (std::memchr(tail, CtrlZ, tailSize) != nullptr) return AppendByRebuilding(file, tailStart, length);
    if (file.Pending.empty()) return true;
    if (length > 0) {
        const char last = tail[tailSize - 1];
        if (last != '\n' && last != '\r') file.Pending.insert(0, "\r\n");
    }
    const bool written = WriteWhole(file.Handle, file.Pending.data(), file.Pending.size());
    const bool whole = written && ReadBackOnShare(file);
    file.Pending.clear();
    return whole;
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
        const ssize_t count = wanted == 0 ? 0 : read(file.Handle, file.Buffer.data(), wanted);
        if (count < 0 && (errno == EINTR || WaitOutShareRefusal(file.Handle, errno, waited))) continue;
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
