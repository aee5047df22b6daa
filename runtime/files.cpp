// DOS names on a POSIX file system: lookup without regard to case, byte
// files, erasing, and the atomic replacement of a file.
#include "runtime/files.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "runtime/dos_errors.h"
#include "runtime/failure.h"
#include "runtime/host.h"
#include "runtime/name_lookup.h"

static bool SameIgnoringCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

// The entry of `directory` that matches `component` without regard to
// case; with several, the first in byte order. Empty when none does.
// `error` gets the errno when the directory cannot be searched.
static std::string FindIgnoringCase(const std::string& directory, const std::string& component, int& error)
{
    DIR* listing = opendir(directory.empty() ? "." : directory.c_str());
    if (listing == nullptr) {
        if (errno != ENOENT && errno != ENOTDIR) error = errno;
        return std::string();
    }
    std::string best;
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(listing);
        if (entry == nullptr) {
            if (errno != 0) error = errno;
            break;
        }
        const std::string candidate = entry->d_name;
        if (SameIgnoringCase(candidate, component) && (best.empty() || candidate < best)) best = candidate;
    }
    closedir(listing);
    return best;
}

ResolvedName ResolveNameFully(const Text& name)
{
    // DOS takes a name up to its first NUL, as a zero-terminated string.
    std::string given = name.substr(0, name.find('\0'));
    std::replace(given.begin(), given.end(), '\\', '/');
    ResolvedName result;
    std::size_t start = 0;
    if (!given.empty() && given.front() == '/') {
        result.Path.assign(1, '/');
        start = 1;
    } else {
        result.Path = CurrentDirectoryPrefix();
    }
    while (start <= given.size()) {
        std::size_t end = given.find('/', start);
        const bool last = end == std::string::npos;
        if (last) end = given.size();
        std::string component = given.substr(start, end - start);
        start = end + 1;
        if (component.empty()) {
            if (last) break;
            continue;
        }
        if (component != "." && component != ".." && !result.ParentMissing && result.LookupError == 0) {
            struct stat info{};
            if (lstat((result.Path + component).c_str(), &info) != 0) {
                const std::string found = FindIgnoringCase(result.Path, component, result.LookupError);
                if (!found.empty())
                    component = found;
                else if (!last)
                    result.ParentMissing = true;
            }
        }
        result.Path += component;
        if (!last) result.Path += '/';
        if (last) break;
    }
    return result;
}

std::string ResolveName(const Text& name) { return ResolveNameFully(name).Path; }

bool LookupSucceeded(const ResolvedName& resolved, IoDirection direction)
{
    if (resolved.LookupError == 0) return true;
    SetIoError(DosErrorFor(resolved.LookupError, direction));
    return false;
}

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

int OpenRegular(const ResolvedName& resolved, int access, IoDirection direction, long long* length)
{
    if (!LookupSucceeded(resolved, direction)) return -1;
    const int handle = open(resolved.Path.c_str(), access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (handle < 0) {
        SetIoErrorFromErrno(direction, resolved.ParentMissing);
        return -1;
    }
    struct stat info{};
    if (fstat(handle, &info) != 0) {
        SetIoErrorFromErrno(IoDirection::Reading);
    } else if (!S_ISREG(info.st_mode)) {
        SetIoError(5);  // a directory or a device is never a file here, as on DOS
    } else if (MakeBlocking(handle, direction)) {
        if (length != nullptr) *length = info.st_size;
        return handle;
    }
    close(handle);
    return -1;
}

int OpenRegularForReading(const ResolvedName& resolved)
{
    return OpenRegular(resolved, O_RDONLY, IoDirection::Reading);
}

bool FileCanBeRead(const Text& name)
{
    const int before = PendingIoError();
    const int handle = OpenRegularForReading(ResolveNameFully(name));
    if (before == 0) IoResult();  // a presence test never leaves an error behind
    if (handle < 0) return false;
    close(handle);
    return true;
}

ByteFile::~ByteFile()
{
    if (Handle >= 0) close(Handle);
}

void OpenBytesForReading(ByteFile& file, const Text& name)
{
    if (file.Handle >= 0) close(file.Handle);
    file.Handle = OpenRegularForReading(ResolveNameFully(name));
    file.Written = false;
}

int CreateNew(const ResolvedName& resolved)
{
    if (!LookupSucceeded(resolved, IoDirection::Writing)) return -1;
    const int handle = open(resolved.Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    if (handle < 0) SetIoErrorFromErrno(IoDirection::Writing, resolved.ParentMissing);
    return handle;
}

int CreateForWriting(const ResolvedName& resolved)
{
    if (!LookupSucceeded(resolved, IoDirection::Writing)) return -1;
    // An existing file is emptied; a new one is created only where no name
    // stands yet, so that a dangling link never makes a file somewhere else.
    int handle = open(resolved.Path.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
    if (handle < 0 && errno == ENOENT)
        handle = open(resolved.Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    if (handle < 0) SetIoErrorFromErrno(IoDirection::Writing, resolved.ParentMissing);
    return handle;
}

void CreateBytes(ByteFile& file, const Text& name)
{
    if (file.Handle >= 0) close(file.Handle);
    file.Handle = CreateForWriting(ResolveNameFully(name));
    file.Written = true;
}

std::size_t ReadBytes(ByteFile& file, char* buffer, std::size_t size)
{
    if (PendingIoError() != 0) return 0;
    if (file.Handle < 0) {
        SetIoError(103);  // file not open
        return 0;
    }
    for (;;) {
        const ssize_t count = read(file.Handle, buffer, size);
        if (count >= 0) return static_cast<std::size_t>(count);
        if (errno == EINTR) continue;
        SetIoErrorFromErrno(IoDirection::Reading);
        return 0;
    }
}

bool WriteWhole(int handle, const char* buffer, std::size_t size)
{
    if (size == 0) return true;
    ssize_t written;
    do {
        written = write(handle, buffer, size);
    } while (written < 0 && errno == EINTR);
    if (written < 0) {
        SetIoErrorFromErrno(IoDirection::Writing);
        return false;
    }
    if (static_cast<std::size_t>(written) < size) {
        SetIoError(101);  // fell short: the disk is full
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
    WriteWhole(file.Handle, buffer, size);
}

void CloseBytes(ByteFile& file)
{
    if (file.Handle < 0) {
        SetIoError(103);
        return;
    }
    const int handle = file.Handle;
    file.Handle = -1;
    // A written copy reaches the disk before the close returns.
    if (file.Written && PendingIoError() == 0 && fsync(handle) != 0 && errno != EINVAL) SetIoErrorFromErrno(IoDirection::Writing);
    if (close(handle) != 0) SetIoErrorFromErrno(IoDirection::Writing);
}

void EraseFile(const Text& name)
{
    const ResolvedName resolved = ResolveNameFully(name);
    if (!LookupSucceeded(resolved, IoDirection::Writing)) return;
    struct stat info{};
    if (lstat(resolved.Path.c_str(), &info) != 0) {
        SetIoErrorFromErrno(IoDirection::Writing, resolved.ParentMissing);
        return;
    }
    if (S_ISDIR(info.st_mode) || (S_ISREG(info.st_mode) && (info.st_mode & 0222) == 0)) {
        SetIoError(5);
        return;
    }
    if (unlink(resolved.Path.c_str()) != 0) SetIoErrorFromErrno(IoDirection::Writing);
}

static std::string DirectoryOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

void FlushDirectoryOf(const std::string& path)
{
    const int directory = open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) {
        SetIoErrorFromErrno(IoDirection::Writing);
        return;
    }
    // Some file systems cannot flush a directory; the rename is then as safe as they allow.
    if (fsync(directory) != 0 && errno != EINVAL && errno != ENOTSUP) SetIoErrorFromErrno(IoDirection::Writing);
    close(directory);
}

void ReplaceFile(const Text& newName, const Text& oldName)
{
    if (PendingIoError() != 0) return;
    const std::string newPath = ResolveName(newName);
    const ResolvedName old = ResolveNameFully(oldName);
    if (!LookupSucceeded(old, IoDirection::Writing)) {
        unlink(newPath.c_str());
        return;
    }
    struct stat info{};
    bool ready = true;
    const bool oldThere = stat(old.Path.c_str(), &info) == 0;
    if (!oldThere && errno != ENOENT) ready = false;  // its owner and mode cannot be had
    // A file nobody may write is DOS's read-only file, which is not replaced.
    if (ready && oldThere && S_ISREG(info.st_mode) && (info.st_mode & 0222) == 0) {
        unlink(newPath.c_str());
        SetIoError(5);
        return;
    }
    if (ready && oldThere && S_ISREG(info.st_mode)) {
        // Best effort for the owner: only root may give a file away.
        if (chown(newPath.c_str(), info.st_uid, info.st_gid) != 0 && geteuid() == 0) ready = false;
        if (ready && chmod(newPath.c_str(), info.st_mode & 07777) != 0) ready = false;
    }
    if (ready && rename(newPath.c_str(), old.Path.c_str()) != 0) ready = false;
    if (!ready) {
        SetIoErrorFromErrno(IoDirection::Writing, old.ParentMissing);
        unlink(newPath.c_str());  // the old file stands as it was; the new one has no use
        return;
    }
    FlushDirectoryOf(old.Path);
}
