// Internal to the POSIX file layer: the locks that keep two copies of the
// program out of one folder's files at once, on this machine and, with a
// lock file, on the others of a network share. Called by the opens in
// files.cpp and text_files.cpp before a change, by the walk (path_walk.cpp)
// at an action's ends, and by the terminal while it waits for a key.
#pragma once

#include "runtime/posix/folder.h"

// An advisory lock that keeps two copies of the program from changing the
// same folder's files at once: the second waits for the first, saying so on
// the screen after a second. Within an action the lock is kept until the
// action ends, so that what the action found there still holds when it
// writes.
bool LockFolder(const Folder& where);
void UnlockFolder(const Folder& where);
// Every lock the action holds given back, in the order taken.
void ReleaseHeldLocks();

// Whether the action holds a lock file, and its renewal: the time of every
// lock file held is set to now; at least every LockRenewalMilliseconds
// while a key is awaited.
bool HoldsShareLocks();
void RenewShareLocks();
