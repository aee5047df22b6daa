// DOS names on a POSIX file system: the opens and creates on descriptors of
// walked folders, byte files, erasing, and the presence test.
#include "runtime/files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/dos_errors.h"
#include "runtime/failure.h"
#include "runtime/file_action.h"
#include "runtime/posix/identity.h"
#include "runtime/posix/name_lookup.h"
#include "runtime/posix/shares.h"
#include "runtime/textfile.h"

// The file last written in the action, kept open under the name the program
// gave it: a copy of it reads what the program wrote, as long as it wrote
// it, never whatever the name stands for later.
struct WrittenFile {
    std::string Given;
    int Handle = -1;
    long long Length = 0;
};
static WrittenFile LastWritten;

static void ForgetWrittenFile()
{
    if (LastWritten.Handle >= 0) close(LastWritten.Handle);
    LastWritten = WrittenFile{};
}

void KeepWrittenFile(const std::string& given, int handle, long long length)
{
    ForgetWrittenFile();
    if (!KeepsFolders()) {
        close(handle);
        return;
    }
    LastWritten = {given, handle, length};
}

void BeginFileAction()
{
    ForgetWrittenFile();
    KeepFolders();
}

void LetGoOfFolderLocks() { ReleaseHeldLocks(); }

void EndFileAction()
{
    ForgetWrittenFile();
    ForgetFolders();
}

std::string ResolveName(const Text& name) { return DescribeName(ResolveNameFully(name)); }

// Clears O_NONBLOCK after an open that must not wait on a device.
static bool MakeBlocking(int handle, IoDirection direction)
{
    const int flags = fcntl(handle, F_GETFL);
    if (flags < 0 || fcntl(handle, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        SetIoErrorFromErrno(direction);
        return false;
    }
    return true;
}

static int OpenRegularFile(const ResolvedName& resolved, int access, IoDirection direction, long long* length,
                           ResolvedName* opened, bool lock)
{
    if (!LookupSucceeded(resolved, direction)) return -1;
    const ResolvedName target = FollowLinks(resolved);
    if (!LookupSucceeded(target, direction)) return -1;
    NoteFilePath(DescribeName(target));
    if (!target.Exists) {
        FailFileAction(DosErrorFor(ENOENT, direction), std::strerror(ENOENT));
        return -1;
    }
    const bool onlyRead = (access & O_ACCMODE) == O_RDONLY;
    if (lock && KeepsFolders() && (!onlyRead || ReadsWaitForLocks()) && !LockFolder(*target.Where)) return -1;
    ActingAs owner(target.Where->ActAs, target.Where->ActAsGroup);
    if (!owner.Acting) return -1;
    // O_NOFOLLOW: whatever was swapped in for the name since it was looked
    // at is refused, never followed.
    const int handle = openat(target.Where->Handle, target.Name.c_str(),
                              access | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (handle < 0) {
        // A pipe without a reader, a device: no file.
        if (errno == ENXIO || errno == EWOULDBLOCK) FailFileAction(5, "it is not a regular file");
        else SetIoErrorFromErrno(direction);
        return -1;
    }
    struct stat info{};
    bool usable = false;
    if (fstat(handle, &info) != 0)
        SetIoErrorFromErrno(IoDirection::Reading);
    else if (!S_ISREG(info.st_mode))
        FailFileAction(5, "it is not a regular file");  // a directory or a device is never a file here, as on DOS
    else
        usable = !RefusedAsHardLinked(info, *target.Where) && MakeBlocking(handle, direction);
    // On a share, what this machine remembers of the file may be stale: a
    // node on another machine may have appended to it a moment ago.
    long long size = info.st_size;
    if (usable && ShareOfFolder(target.Where->Handle, target.Where->Device).Network && !LengthFromServer(handle, size)) {
        SetIoErrorFromErrno(IoDirection::Reading);
        usable = false;
    }
    if (!usable) {
        close(handle);
        return -1;
    }
    if (length != nullptr) *length = size;
    if (opened != nullptr) *opened = target;
    return handle;
}

int OpenRegular(const ResolvedName& resolved, int access, IoDirection direction, long long* length,
                ResolvedName* opened)
{
    return OpenRegularFile(resolved, access, direction, length, opened, true);
}

bool RefusedAsHardLinked(const struct stat& info, const Folder& where)
{
    // A link made by somebody who may write the folder could name any file
    // on the disk: only the owner's own file, where only the owner may add
    // names, is surely one that the owner linked there.
    if (info.st_nlink <= 1) return false;
    if (info.st_uid == where.Owner && (where.Mode & (S_IWGRP | S_IWOTH)) == 0) return false;
    FailFileAction(5, "it has other hard links, and somebody other than its owner could have made them");
    return true;
}

int OpenRegularForReading(const ResolvedName& resolved)
{
    return OpenRegular(resolved, O_RDONLY, IoDirection::Reading);
}

bool FileCanBeRead(const Text& name)
{
    NoteFileAction("read", name);
    const int before = PendingIoError();
    // A test takes no lock: it changes nothing. A stale handle on a share
    // says nothing of the file: the test is made again.
    int handle = -1;
    OnceMoreIfStale([&] {
        handle = OpenRegularFile(ResolveNameFully(name), O_RDONLY, IoDirection::Reading, nullptr, nullptr, false);
        return handle >= 0;
    });
    if (before == 0) IoResult();  // a presence test never leaves an error behind
    if (handle < 0) return false;
    close(handle);
    return true;
}

// Whether the last exclusive create met a name that stood there already.
static bool CreateMetAName = false;

int CreateNew(const ResolvedName& resolved, int permissions, bool forFolderOwner)
{
    CreateMetAName = false;
    if (!LookupSucceeded(resolved, IoDirection::Writing)) return -1;
    NoteFilePath(DescribeName(resolved));
    if (resolved.Exists) {
        FailFileAction(5, "something of that name stands there already");  // never emptied
        return -1;
    }
    const Folder& where = *resolved.Where;
    if (KeepsFolders() && !LockFolder(where)) return -1;
    const bool listingHeld = FolderListingHolds(where);
    if (PendingIoError() != 0) return -1;
    int handle = -1;
    {
        ActingAs owner(where.ActAs, where.ActAsGroup);
        if (!owner.Acting) return -1;
        // Read back as well as written: a copy of it reads what was written.
        handle = openat(where.Handle, resolved.Name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                        permissions);
    }
    if (handle < 0) {
        CreateMetAName = errno == EEXIST;
        SetIoErrorFromErrno(IoDirection::Writing);
        return -1;
    }
    NoteNameMade(where, resolved.Name, listingHeld);
    if (PendingIoError() != 0) {
        close(handle);
        unlinkat(where.Handle, resolved.Name.c_str(), 0);
        ForgetFolderListing(where);
        return -1;
    }
    // Made by root in a folder that the BBS user owns, the file is the
    // user's and the folder's group's, so that the game can still change
    // it: given by root on the file's own descriptor.
    ActingAs root(0);
    if (forFolderOwner && geteuid() == 0 && (where.Owner != 0 || where.Group != 0) && fchown(handle, where.Owner, where.Group) != 0) {
        SetIoErrorFromErrno(IoDirection::Writing);
        close(handle);
        unlinkat(where.Handle, resolved.Name.c_str(), 0);
        ForgetFolderListing(where);
        return -1;
    }
    return handle;
}

static int CreateForWritingLocked(const ResolvedName& resolved);

int CreateForWriting(const ResolvedName& resolved)
{
    if (!LookupSucceeded(resolved, IoDirection::Writing)) return -1;
    if (!KeepsFolders()) return CreateForWritingLocked(resolved);
    // The folder's lock first, whether the file is there or not (on a share
    // it tells the SysOp of the share before the first byte is written
    // there), then the name looked at again: a file that another copy made
    // or replaced while this one waited for the lock (two installs at once)
    // is written over as this copy's own would be, never met by an
    // exclusive create that then fails.
    if (!LockFolder(*resolved.Where)) return -1;
    const ResolvedName again = ResolveInFolder(resolved.Where, resolved.Name);
    if (!LookupSucceeded(again, IoDirection::Writing)) return -1;
    return CreateForWritingLocked(again);
}

static int CreateForWritingLocked(const ResolvedName& resolved)
{
    if (!resolved.Exists && KeepsFolders()) {
        // A share may still say "not found" of a name another machine made
        // a moment ago: the exclusive create tells, and the name made is
        // then written over, looked up afresh.
        const int made = CreateNew(resolved);
        if (made >= 0 || !CreateMetAName) return made;
        IoResult();
        ForgetFolderListing(*resolved.Where);
        const ResolvedName madeThere = ResolveInFolder(resolved.Where, resolved.Name);
        if (!LookupSucceeded(madeThere, IoDirection::Writing)) return -1;
        if (madeThere.Exists) return CreateForWritingLocked(madeThere);
        FailFileAction(5, "another program made and removed it at once");
        return -1;
    }
    if (!resolved.Exists) return CreateNew(resolved);
    // An existing file is emptied only once it is known to be a file that
    // may be written; a link that leads nowhere makes no file anywhere.
    ResolvedName target = FollowLinks(resolved);
    if (target.Error == 0 && !target.Exists) {
        NoteFilePath(DescribeName(resolved));
        FailFileAction(5, "it is a link that leads nowhere");
        return -1;
    }
    const int handle = OpenRegular(resolved, O_RDWR, IoDirection::Writing);
    if (handle >= 0 && ftruncate(handle, 0) != 0) {
        SetIoErrorFromErrno(IoDirection::Writing);
        close(handle);
        return -1;
    }
    return handle;
}

ByteFile::~ByteFile()
{
    if (Handle >= 0) close(Handle);
}

void OpenBytesForReading(ByteFile& file, const Text& name)
{
    NoteFileAction("read", name);
    file.Name = name;
    if (file.Handle >= 0) close(file.Handle);
    file.Written = false;
    file.Where.reset();
    file.Offset = file.Left = -1;
    if (LastWritten.Handle >= 0 && LastWritten.Given == name) {
        // What the program wrote, as long as it wrote it; the copy takes
        // the kept descriptor over, and its close is checked with the copy.
        file.Handle = LastWritten.Handle;
        file.Offset = 0;
        file.Left = LastWritten.Length;
        LastWritten = WrittenFile{};
        return;
    }
    OnceMoreIfStale([&] {
        file.Handle = OpenRegularForReading(ResolveNameFully(name));
        return file.Handle >= 0;
    });
}

void CreateBytes(ByteFile& file, const Text& name)
{
    NoteFileAction("write", name);
    file.Name = name;
    if (file.Handle >= 0) close(file.Handle);
    file.Handle = -1;
    OnceMoreIfStale([&] {
        const ResolvedName resolved = ResolveNameFully(name);
        file.Handle = CreateForWriting(resolved);
        file.Where = resolved.IsLink ? FollowLinks(resolved).Where : resolved.Where;
        return file.Handle >= 0;
    });
    file.Written = true;
}

std::size_t ReadBytes(ByteFile& file, char* buffer, std::size_t size)
{
    if (PendingIoError() != 0) return 0;
    if (file.Handle < 0) {
        SetIoError(103);  // file not open
        return 0;
    }
    NoteFileAction("read", file.Name);
    // A copy of any length can be stopped.
    NoticeBreakAndSignals();
    if (file.Left >= 0 && static_cast<long long>(size) > file.Left) size = static_cast<std::size_t>(file.Left);
    int waited = 0;
    for (;;) {
        const ssize_t count = size == 0 ? 0
                              : file.Offset >= 0 ? pread(file.Handle, buffer, size, file.Offset)
                                                 : read(file.Handle, buffer, size);
        if (count >= 0) {
            if (file.Offset >= 0) file.Offset += count;
            if (file.Left >= 0) file.Left -= count;
            return static_cast<std::size_t>(count);
        }
        if (errno == EINTR || WaitOutShareRefusal(file.Handle, errno, waited)) continue;
        SetIoErrorFromErrno(IoDirection::Reading);
        return 0;
    }
}

bool WriteWhole(int handle, const char* buffer, std::size_t size)
{
    if (size == 0) return true;
    ssize_t written;
    int waited = 0;
    do {
        written = write(handle, buffer, size);
    } while (written < 0 && (errno == EINTR || WaitOutShareRefusal(handle, errno, waited)));
    if (written < 0) {
        SetIoErrorFromErrno(IoDirection::Writing);
        return false;
    }
    if (static_cast<std::size_t>(written) < size) {
        FailFileAction(101, "the disk is full (a write fell short)");
        return false;
    }
    return true;
}

void WriteBytes(ByteFile& file, const char* buffer, std::size_t size)
{
    if (PendingIoError() != 0) return;
    if (file.Handle < 0) {
        SetIoError(103);
        return;
    }
    NoteFileAction("write", file.Name);
    // Written as the folder's owner: the owner's quota and the blocks kept
    // for root count as they would for the owner.
    if (file.Where == nullptr) {
        WriteWhole(file.Handle, buffer, size);
        return;
    }
    ActingAs owner(file.Where->ActAs, file.Where->ActAsGroup);
    if (owner.Acting) WriteWhole(file.Handle, buffer, size);
}

void CloseBytes(ByteFile& file)
{
    if (file.Handle < 0) {
        SetIoError(103);
        return;
    }
    NoteFileAction(file.Written ? "write" : "read", file.Name);
    const int handle = static_cast<int>(file.Handle);
    file.Handle = -1;
    // A written copy reaches the disk before the close returns.
    if (file.Written && PendingIoError() == 0 && fsync(handle) != 0 && errno != EINVAL) SetIoErrorFromErrno(IoDirection::Writing);
    if (close(handle) != 0) SetIoErrorFromErrno(IoDirection::Writing);
}

void EraseFile(const Text& name)
{
    // The name itself goes; a link is erased, never what it leads to.
    NoteFileAction("delete", name);
    const ResolvedName resolved = ResolveNameFully(name);
    if (!LookupSucceeded(resolved, IoDirection::Writing)) return;
    NoteFilePath(DescribeName(resolved));
    if (KeepsFolders() && !LockFolder(*resolved.Where)) return;
    ActingAs owner(resolved.Where->ActAs, resolved.Where->ActAsGroup);
    if (!owner.Acting) return;
    if (!resolved.Exists) {
        FailFileAction(2, std::strerror(ENOENT));
        return;
    }
    if (S_ISDIR(resolved.Mode)) {
        FailFileAction(5, std::strerror(EISDIR));
        return;
    }
    if (S_ISREG(resolved.Mode) && (resolved.Mode & 0222) == 0) {
        FailFileAction(5, "it is read-only");
        return;
    }
    const bool listingHeld = FolderListingHolds(*resolved.Where);
    if (PendingIoError() != 0) return;
    if (unlinkat(resolved.Where->Handle, resolved.Name.c_str(), 0) != 0) SetIoErrorFromErrno(IoDirection::Writing);
    else NoteNameGone(*resolved.Where, resolved.Name, listingHeld);
}

void NoteFolderNamedBy(const Text& directory, const TextFile& file)
{
    struct stat info{};
    if (file.Handle < 0 || fstat(static_cast<int>(file.Handle), &info) != 0) {
        ForgetFolderNaming(directory);
        SetIoErrorFromErrno(IoDirection::Reading);
        return;
    }
    NoteFolderNamedByOwner(directory, info.st_uid, info.st_gid);
}

void NoteFolderTyped(const Text& directory) { ForgetFolderNaming(directory); }

bool FolderFitForWork(const Text& directory)
{
    if (!FolderNamedByFile(directory)) return true;
    ResolvedName failure;
    const FolderRef where = FolderNamed(directory, failure);
    return where != nullptr && MayWriteFolder(where->Handle, where->ActAs, where->ActAsGroup);
}
