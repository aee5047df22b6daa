// The folder locks: an flock on each folder the program changes, so that a
// second copy on this machine waits for the first, and on a network share
// the lock file (share_lock.cpp) besides, which keeps out the copies on
// other machines. Within an action each lock is taken once, on an open of
// its own, and held until the action ends. The opens in files.cpp and
// text_files.cpp lock before they change a folder; the walk gives the locks
// back at an action's ends; the terminal renews the lock files while it
// waits for a key.
#include "runtime/posix/folder_locks.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/sysmacros.h>
#include <fcntl.h>
#include <utility>
#include <vector>
#include <sys/file.h>
#include <unistd.h>

#include "runtime/dos_errors.h"
#include "runtime/failure.h"
#include "runtime/notices.h"
#include "runtime/posix/lock_wait.h"
#include "runtime/posix/share_lock.h"
#include "runtime/posix/shares.h"

// The locks an action holds, by the folder they lock, each on an open of its
// own: two names of one folder are one lock, never a wait on itself. Given
// back in the order taken.
struct HeldLock {
    std::pair<dev_t, ino_t> Folder;
    int Handle;
    ShareLock Share;  // the lock file, on a network share
};
static std::vector<HeldLock> HeldLocks;

void ReleaseHeldLocks()
{
    // Given back before the close: a lock must never outlive its action,
    // even where a close fails.
    for (HeldLock& held : HeldLocks) {
        GiveBackShareLock(held.Handle, held.Share);
        flock(held.Handle, LOCK_UN);
        close(held.Handle);
    }
    HeldLocks.clear();
}

// Who holds the lock on the folder `where`: the kernel's table of locks
// names the process ("pid 4242"); empty where it cannot be read.
static std::string LockHolderOf(const Folder& where)
{
    std::FILE* table = std::fopen("/proc/locks", "re");
    if (table == nullptr) return std::string();
    char line[256];
    char device[64];
    std::snprintf(device, sizeof device, "%02x:%02x:%llu", major(where.Device), minor(where.Device),
                  static_cast<unsigned long long>(where.Inode));
    std::string holder;
    while (holder.empty() && std::fgets(line, sizeof line, table) != nullptr) {
        char kind[16] = {}, place[64] = {};
        long pid = 0;
        if (std::sscanf(line, "%*d: %15s %*s %*s %ld %63s", kind, &pid, place) == 3 && std::strcmp(kind, "FLOCK") == 0 &&
            std::strcmp(place, device) == 0 && pid != getpid())
            holder = "pid " + std::to_string(pid);
    }
    std::fclose(table);
    return holder;
}

// Waits for the lock on `handle`, hearing Ctrl-C and the termination
// signals meanwhile.
static bool WaitForLock(int handle, const Folder& where)
{
    return WaitWhileHeld(where, [&] {
        while (flock(handle, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) continue;
            if (errno == EWOULDBLOCK) return 0;
            SetIoErrorFromErrno(IoDirection::Writing);
            return -1;
        }
        return 1;
    }, [&] { return LockHolderOf(where); }) > 0;
}

bool LockFolder(const Folder& where)
{
    if (!where.Listable) return true;  // nothing to lock with; the rest still holds
    if (!KeepsFolders()) return WaitForLock(where.Handle, where);
    const std::pair<dev_t, ino_t> key{where.Device, where.Inode};
    for (const HeldLock& held : HeldLocks)
        if (held.Folder == key) {
            RefreshShareLock(held.Share);
            return true;
        }
    const int handle = openat(where.Handle, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0) {
        SetIoErrorFromErrno(IoDirection::Writing);
        return false;
    }
    HeldLock held{key, handle, {}};
    bool locked = false;
    try {
        locked = WaitForLock(handle, where);
        // On a share the lock above keeps out only copies on this machine:
        // a lock file keeps out the others.
        const ShareFacts& share = ShareOfFolder(where.Handle, where.Device);
        if (PendingIoError() != 0) locked = false;
        if (locked && share.Network) {
            // Said once in a run, before the first write there.
            TellOnce(ShareNotice(share, where.Path));
            locked = TakeShareLock(where, held.Share);
        }
    } catch (...) {
        close(handle);
        throw;
    }
    if (!locked) {
        close(handle);
        return false;
    }
    HeldLocks.push_back(held);
    return true;
}

bool HoldsShareLocks()
{
    for (const HeldLock& held : HeldLocks)
        if (held.Share.Handle >= 0) return true;
    return false;
}

void RenewShareLocks()
{
    for (const HeldLock& held : HeldLocks) RefreshShareLock(held.Share);
}

void UnlockFolder(const Folder& where)
{
    if (!where.Listable || KeepsFolders()) return;  // an action's locks go when it ends
    flock(where.Handle, LOCK_UN);
}
