// Internal to the POSIX file layer: the lock file that keeps copies of the
// program on other machines out of a folder on a network share. Kept in
// share_lock.cpp; taken, renewed and given back by the folder locks
// (folder_locks.cpp) alone.
#pragma once

#include <sys/types.h>

#include "runtime/posix/folder.h"

// The lock file that keeps copies of the program on other machines out of a
// folder on a network share, held for an action.
struct ShareLock {
    int Handle = -1;
    ino_t Inode = 0;
};
bool TakeShareLock(const Folder& where, ShareLock& lock);
// Its time set to now: the holder is still at work.
void RefreshShareLock(const ShareLock& lock);
// Removed, if it is still ours, from the folder open as `folder`.
void GiveBackShareLock(int folder, ShareLock& lock);
