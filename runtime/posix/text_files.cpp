// Text files on POSIX: opening through the folder walk, the read window
// refilled, written text taken to the file, appends at the end under the
// folder lock, and the replacement of one file by another.
#include "runtime/textfile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/dos_errors.h"
#include "runtime/failure.h"
#include "runtime/file_action.h"
#include "runtime/posix/name_lookup.h"
#include "runtime/text_file_system.h"

TextFile::~TextFile() { DiscardFile(*this); }

// A replacement that was not made goes again, if the name is still ours.
static void RemoveTemporary(TextFile& file)
{
    struct stat mine{};
    struct stat named{};
    if (fstat(file.Handle, &mine) == 0
        && fstatat(file.Where->Handle, file.Name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0
        && mine.st_dev == named.st_dev && mine.st_ino == named.st_ino) {
        unlinkat(file.Where->Handle, file.Name.c_str(), 0);
        ForgetFolderListing(*file.Where);
    }
}

// Closes without writing what is pending: the state after a stop.
void DiscardFile(TextFile& file)
{
    if (file.Handle >= 0) {
        if (file.Temporary && file.Mode != FileMode::Closed) RemoveTemporary(file);
        close(file.Handle);
    }
    if (file.ReplacedHandle >= 0) close(file.ReplacedHandle);
    if (file.Locked) UnlockFolder(*file.Where);
    ClearTextFileState(file);
}

static void AttachOpenedFile(TextFile& file, int handle, const ResolvedName& opened, FileMode mode)
{
    DiscardFile(file);
    if (handle < 0) return;
    file.Handle = handle;
    file.Where = opened.Where;
    file.Name = opened.Name;
    file.Mode = mode;
    if (mode == FileMode::Reading) file.Buffer.resize(ReadWindow);
}

void OpenForReading(TextFile& file, const Text& name)
{
    NoteFileAction("read", name);
    ResolvedName opened;
    const int handle = OpenRegular(ResolveNameFully(name), O_RDONLY, IoDirection::Reading, nullptr, &opened);
    AttachOpenedFile(file, handle, opened, FileMode::Reading);
}

void OpenForWriting(TextFile& file, const Text& name)
{
    NoteFileAction("write", name);
    const ResolvedName resolved = ResolveNameFully(name);
    AttachOpenedFile(file, CreateForWriting(resolved), FollowLinks(resolved), FileMode::Writing);
}

void OpenForCreating(TextFile& file, const Text& name)
{
    NoteFileAction("create", name);
    const ResolvedName resolved = ResolveNameFully(name);
    AttachOpenedFile(file, CreateNew(resolved), resolved, FileMode::Writing);
}

void OpenForAppending(TextFile& file, const Text& name)
{
    NoteFileAction("append to", name);
    ResolvedName opened;
    const int handle = OpenRegular(ResolveNameFully(name), O_RDWR | O_APPEND, IoDirection::Writing, nullptr, &opened);
    AttachOpenedFile(file, handle, opened, FileMode::Appending);
}

// Up to `size` bytes from `offset`; -1 with errno on a failure.
static ssize_t ReadSomeAt(int handle, char* buffer, std::size_t size, long long offset)
{
    ssize_t count;
    do {
        count = pread(handle, buffer, size, offset);
    } while (count < 0 && errno == EINTR);
    return count;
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

// Appending, at the close: the end of the text as the file is now, after a
// Ctrl-Z cut, and a line end first where the last line has none. All of it
// goes in one write at the end of the file, so that lines that the game
// appends meanwhile are never overwritten.
static bool AppendPending(TextFile& file)
{
    struct stat info{};
    if (fstat(file.Handle, &info) != 0) {
        SetIoErrorFromErrno(IoDirection::Writing);
        return false;
    }
    const long long length = info.st_size;
    long long end = length;
    const long long tailStart = length > AppendTailScan ? length - AppendTailScan : 0;
    char tail[AppendTailScan];
    const std::size_t tailSize = static_cast<std::size_t>(length - tailStart);
    if (!ReadAt(file.Handle, tail, tailSize, tailStart)) return false;
    if (const void* cut = std::memchr(tail, CtrlZ, tailSize)) {
        end = tailStart + (static_cast<const char*>(cut) - tail);
        if (ftruncate(file.Handle, end) != 0) {
            SetIoErrorFromErrno(IoDirection::Writing);
            return false;
        }
    }
    if (file.Pending.empty()) return true;
    if (end > 0) {
        char last = '\n';
        if (end > tailStart) last = tail[end - tailStart - 1];
        else if (!ReadAt(file.Handle, &last, 1, end - 1)) return false;
        if (last != '\n' && last != '\r') file.Pending.insert(0, "\r\n");
    }
    const bool written = WriteWhole(file.Handle, file.Pending.data(), file.Pending.size());
    file.Pending.clear();
    return written;
}

// Both files and the folder lock let go after a failure to set up a
// replacement; its code stays pending.
static void AbandonReplacement(TextFile& old, TextFile& replacement)
{
    DiscardFile(old);
    DiscardFile(replacement);
}

// A file left under the temporary name by an interrupted run goes first.
static bool RemoveLeftover(const FolderRef& where, const Text& temporaryName)
{
    const ResolvedName leftover = ResolveInFolder(where, temporaryName);
    if (!LookupSucceeded(leftover, IoDirection::Writing)) return false;
    if (!leftover.Exists) return true;
    const bool listingHeld = FolderListingHolds(*where);
    if (PendingIoError() != 0) return false;
    if (unlinkat(where->Handle, leftover.Name.c_str(), 0) != 0 && errno != ENOENT) {
        SetIoErrorFromErrno(IoDirection::Writing);
        return false;
    }
    NoteNameGone(*where, leftover.Name, listingHeld);
    return PendingIoError() == 0;
}

void OpenForReplacing(TextFile& old, TextFile& replacement, const Text& name, const Text& temporaryName)
{
    NoteFileAction("replace", name);
    AbandonReplacement(old, replacement);
    // A link to the file is followed: the file it leads to is replaced, in
    // its own folder, and the link stays a link.
    const ResolvedName target = FollowLinks(ResolveNameFully(name));
    if (!LookupSucceeded(target, IoDirection::Reading)) return;
    if (!LockFolder(*target.Where)) return;
    replacement.Where = target.Where;
    replacement.Locked = true;

    long long length = 0;
    ResolvedName opened;
    const int handle = OpenRegular(target, O_RDONLY, IoDirection::Reading, &length, &opened);
    if (handle < 0) {
        AbandonReplacement(old, replacement);
        return;
    }
    // Whatever is wrong with the file, it now belongs to `old` and goes with it.
    AttachOpenedFile(old, handle, opened, FileMode::Reading);
    struct stat info{};
    if (fstat(handle, &info) != 0) SetIoErrorFromErrno(IoDirection::Reading);
    else if ((info.st_mode & 0222) == 0) FailFileAction(5, "it is read-only");  // DOS's read-only file
    else RefusedAsHardLinked(info, *target.Where);
    if (PendingIoError() != 0) {
        AbandonReplacement(old, replacement);
        return;
    }
    // Only what is there now is read: what arrives later is carried over
    // after the rename.
    old.ReadLeft = length;
    replacement.ReplacedHandle = fcntl(handle, F_DUPFD_CLOEXEC, 0);
    if (replacement.ReplacedHandle < 0) {
        SetIoErrorFromErrno(IoDirection::Reading);
        AbandonReplacement(old, replacement);
        return;
    }
    replacement.Replaces = opened.Name;
    replacement.ReplacedLength = length;

    // The new file must be our own fresh one, never whatever a name in the
    // folder points at.
    if (!RemoveLeftover(target.Where, temporaryName)) {
        AbandonReplacement(old, replacement);
        return;
    }
    ResolvedName fresh;
    fresh.Where = target.Where;
    fresh.Name = temporaryName;
    NoteFileAction("create", DescribeName(fresh));
    replacement.Handle = CreateNew(fresh, 0600, false);
    if (replacement.Handle < 0) {
        AbandonReplacement(old, replacement);
        return;
    }
    replacement.Name = temporaryName;
    replacement.Mode = FileMode::Writing;
    replacement.Temporary = true;
}

static bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Lines that another program appended to the old file while it was read
// and rewritten: they follow the new text.
static bool CarryOverAppended(TextFile& replacement)
{
    std::vector<char> buffer(ReadWindow);
    long long offset = replacement.ReplacedLength;
    bool copied = false;
    for (;;) {
        const ssize_t count = ReadSomeAt(replacement.ReplacedHandle, buffer.data(), buffer.size(), offset);
        if (count < 0) {
            SetIoErrorFromErrno(IoDirection::Reading);
            return false;
        }
        if (count == 0) break;
        // The new file has its name already: lines that the other program
        // appends to it from now on must not be written over.
        if (!copied && fcntl(replacement.Handle, F_SETFL, O_APPEND) != 0) {
            SetIoErrorFromErrno(IoDirection::Writing);
            return false;
        }
        if (!WriteWhole(replacement.Handle, buffer.data(), static_cast<std::size_t>(count))) return false;
        offset += count;
        copied = true;
    }
    if (copied && fsync(replacement.Handle) != 0 && errno != EINVAL) {
        SetIoErrorFromErrno(IoDirection::Writing);
        return false;
    }
    return true;
}

void CommitReplacement(TextFile& replacement)
{
    if (PendingIoError() != 0) {
        DiscardFile(replacement);
        return;
    }
    if (replacement.Mode != FileMode::Writing || !replacement.Temporary) {
        SetIoError(103);
        return;
    }
    const Folder& where = *replacement.Where;
    NoteFileAction("replace", where.Path + replacement.Replaces);
    struct stat old{};
    struct stat named{};
    bool ready = FlushTextFile(replacement);
    if (ready && fsync(replacement.Handle) != 0 && errno != EINVAL) ready = false;
    if (ready && fstat(replacement.ReplacedHandle, &old) != 0) ready = false;
    // Owner, group and mode of the file actually read, given on the new
    // file's own descriptor; only root may give a file away.
    if (ready && fchown(replacement.Handle, old.st_uid, old.st_gid) != 0 && geteuid() == 0) ready = false;
    if (ready && fchmod(replacement.Handle, old.st_mode & 07777) != 0) ready = false;
    if (ready && fstatat(where.Handle, replacement.Replaces.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) ready = false;
    if (ready && !SameFile(old, named)) {
        // The name stands for another file now: that one was never read.
        errno = EACCES;
        ready = false;
    }
    const bool listingHeld = ready && FolderListingHolds(where);
    if (PendingIoError() != 0) ready = false;
    if (ready && renameat(where.Handle, replacement.Name.c_str(), where.Handle, replacement.Replaces.c_str()) != 0)
        ready = false;
    if (ready) NoteNameGone(where, replacement.Name, listingHeld);  // the old name stays, on the new file
    if (!ready) {
        if (PendingIoError() == 0) SetIoErrorFromErrno(IoDirection::Writing);
        DiscardFile(replacement);  // the old file stands as it was; the new one has no use
        return;
    }
    replacement.Temporary = false;
    FlushFolder(where);
    if (PendingIoError() == 0) CarryOverAppended(replacement);
    const int handle = replacement.Handle;
    const int oldHandle = replacement.ReplacedHandle;
    replacement.Handle = replacement.ReplacedHandle = -1;
    DiscardFile(replacement);
    if (close(handle) != 0) SetIoErrorFromErrno(IoDirection::Writing);
    if (close(oldHandle) != 0) SetIoErrorFromErrno(IoDirection::Reading);
}

bool RefillTextFile(TextFile& file)
{
    if (file.Where != nullptr) NoteFileAction("read", file.Where->Path + file.Name);
    if (file.SourceDone) return false;
    std::size_t wanted = file.Buffer.size();
    if (file.ReadLeft >= 0 && static_cast<long long>(wanted) > file.ReadLeft) wanted = static_cast<std::size_t>(file.ReadLeft);
    for (;;) {
        const ssize_t count = wanted == 0 ? 0 : read(file.Handle, file.Buffer.data(), wanted);
        if (count < 0 && errno == EINTR) continue;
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

bool FlushTextFile(TextFile& file)
{
    if (file.Pending.empty()) return true;
    if (file.Where != nullptr) NoteFileAction("write", file.Where->Path + file.Name);
    const bool written = WriteWhole(file.Handle, file.Pending.data(), file.Pending.size());
    file.Pending.clear();
    return written;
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
    file.Handle = -1;
    file.Temporary = false;
    DiscardFile(file);
    if (close(handle) != 0) SetIoErrorFromErrno(IoDirection::Writing);
}
