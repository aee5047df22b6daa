// The lock file that keeps copies of the program on other machines out of a
// folder on a network share: made with O_CREAT | O_EXCL (atomic on NFSv3 and
// later, SMB and SFTP), holding the host, the process and its start, kept
// for the action and removed at its end.
#include "runtime/posix/share_lock.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/dos_errors.h"
#include "runtime/failure.h"
#include "runtime/file_action.h"
#include "runtime/posix/identity.h"
#include "runtime/posix/lock_wait.h"
#include "runtime/posix/opens.h"
#include "runtime/posix/shares.h"
#include "runtime/share_lock_rules.h"

static std::string ThisHost()
{
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return "unknown";
    return name;
}

static std::string LockLine()
{
    return LockFileLine(ThisHost(), getpid(), std::time(nullptr));
}

// Where the share's locks reach every machine (NFS with its lock service,
// SMB with byte-range locks), the holder of the lock file also holds a lock
// on it: while that lock stands its holder is alive, whatever its host and
// however old its time; the server lets the lock go when the holder's
// machine goes. Locks tied to the open file, not to the process, so that a
// copy in this very process (a test) is told apart too.
#if defined(F_OFD_SETLK)
constexpr int SetLock = F_OFD_SETLK;
constexpr int TestLock = F_OFD_GETLK;
#else
constexpr int SetLock = F_SETLK;
constexpr int TestLock = F_GETLK;
#endif

static bool LocksReachOtherMachines(const Folder& where) { return !ShareOfFolder(where.Handle, where.Device).LocksLocal; }

static void LockWhole(int handle)
{
    struct flock whole{};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    // Without it the lock file still keeps others out: only the proof of
    // life is missing.
    fcntl(handle, SetLock, &whole);
}

static bool LockedByAnother(int handle)
{
    struct flock whole{};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    return fcntl(handle, TestLock, &whole) == 0 && whole.l_type != F_UNLCK;
}

// What stands in the lock file now: whose it is, and whether it may be
// taken over. 1: taken over (removed), 0: held by another, -1: failure.
static int TakeOverIfLeft(const Folder& where)
{
    // Opened without waiting: a named pipe put there would block the open
    // for good; whatever is no regular file is refused, as every file is.
    const int handle = openat(where.Handle, LockFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (handle < 0) return errno == ENOENT ? 1 : (SetIoErrorFromErrno(IoDirection::Writing), -1);
    struct stat what{};
    if (fstat(handle, &what) == 0 && !S_ISREG(what.st_mode)) {
        close(handle);
        SetIoErrorBecause(5, "cannot lock " + where.Path + LockFileName + ": it is no regular file (access denied)");
        return -1;
    }
    if (LocksReachOtherMachines(where) && LockedByAnother(handle)) {
        close(handle);
        return 0;
    }
    char text[512] = {};
    const ssize_t count = read(handle, text, sizeof text - 1);
    struct stat info{};
    const bool known = count >= 0 && fstat(handle, &info) == 0;
    const int error = errno;
    close(handle);
    if (!known) {
        // Its holder removed it after our open: a share that looks files up
        // by name (FUSE) then says "not found" of the open file itself. Gone
        // is free: tried for again on the next round.
        if (error == ENOENT || error == ESTALE) return 1;
        errno = error;
        SetIoErrorFromErrno(IoDirection::Reading);
        return -1;
    }
    const LockHolder holder = ReadLockFileLine(text);
    const LockVerdict verdict = JudgeLockFile(holder, ThisHost(), std::time(nullptr) - info.st_mtime, [](const LockHolder& of) {
        // A process of this machine that is gone holds nothing.
        return kill(static_cast<pid_t>(of.Process), 0) != 0 && errno == ESRCH;
    });
    if (verdict == LockVerdict::Abandoned) NoteForStandardError(TakeOverNote(where.Path + LockFileName, holder));
    const bool left = verdict != LockVerdict::Held;
    if (!left) return 0;
    if (unlinkat(where.Handle, LockFileName, 0) != 0 && errno != ENOENT) {
        SetIoErrorFromErrno(IoDirection::Writing);
        return -1;
    }
    return 1;
}

// Who holds the lock file, as its line says: "pid 4242 on node7"; empty
// when it cannot be read.
static std::string LockFileHolder(const Folder& where)
{
    const int handle = openat(where.Handle, LockFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (handle < 0) return std::string();
    char text[512] = {};
    struct stat what{};
    const bool regular = fstat(handle, &what) == 0 && S_ISREG(what.st_mode);
    const ssize_t count = regular ? read(handle, text, sizeof text - 1) : -1;
    close(handle);
    if (count <= 0) return std::string();
    const LockHolder holder = ReadLockFileLine(text);
    if (!holder.Known) return std::string();
    return "pid " + std::to_string(holder.Process) + " on " + holder.Host;  // shown on the bottom row, controls as ?
}

bool TakeShareLock(const Folder& where, ShareLock& lock)
{
    ActingAs owner(where.ActAs, where.ActAsGroup);
    if (!owner.Acting) return false;
    NoteFileAction("lock", where.Path + LockFileName);
    int vanished = 0;
    return WaitWhileHeld(where, [&] {
        const int handle =
            openat(where.Handle, LockFileName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (handle < 0) {
            // On sshfs the loser of two exclusive creates may be told EPERM:
            // the file standing there says it was a refusal. One that its
            // holder removed a moment later is tried for again.
            const int refusal = errno;
            struct stat there{};
            const bool standing = fstatat(where.Handle, LockFileName, &there, AT_SYMLINK_NOFOLLOW) == 0;
            // A share that still knew the name of a lock file removed on
            // another machine may say "not found" to the create itself.
            if (refusal == ENOENT && !standing && ++vanished < 200) return 0;  // some ten seconds, as a share keeps names cached
            if (refusal != EEXIST && !standing) {
                errno = refusal;
                SetIoErrorFromErrno(IoDirection::Writing);
                return -1;
            }
            if (!standing) return 0;
            const int takenOver = TakeOverIfLeft(where);
            return takenOver < 0 ? -1 : 0;  // taken over: tried again on the next round
        }
        const std::string line = LockLine();
        struct stat info{};
        if (!WriteWhole(handle, line.data(), line.size()) || fstat(handle, &info) != 0) {
            if (PendingIoError() == 0) SetIoErrorFromErrno(IoDirection::Writing);
            close(handle);
            unlinkat(where.Handle, LockFileName, 0);
            return -1;
        }
        if (LocksReachOtherMachines(where)) LockWhole(handle);
        lock.Handle = handle;
        lock.Inode = info.st_ino;
        return 1;
    }, [&] { return LockFileHolder(where); }) > 0;
}

void RefreshShareLock(const ShareLock& lock)
{
    // Its time tells the other machines that the holder is still at work.
    if (lock.Handle >= 0) futimens(lock.Handle, nullptr);
}

void GiveBackShareLock(int folder, ShareLock& lock)
{
    if (lock.Handle < 0) return;
    struct stat named{};
    if (fstatat(folder, LockFileName, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == lock.Inode)
        unlinkat(folder, LockFileName, 0);
    close(lock.Handle);
    lock = ShareLock{};
}
