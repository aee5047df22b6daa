// Internal to the POSIX file layer: the wait for another copy of the program
// that holds a folder (its lock, or its lock file on a share), said on the
// bottom row after a second. Called by the folder locks (folder_locks.cpp)
// and the share's lock file (share_lock.cpp).
#pragma once

#include <functional>
#include <string>

#include "runtime/posix/folder.h"

// Waits, saying so on the screen after a second, until `tryOnce` gives 1
// (taken) or -1 (failed, left pending); 0 means held by another.
// `holder`, asked once the wait is said, tells who holds it ("pid 4242",
// "pid 4242 on node7"), empty when that cannot be told.
int WaitWhileHeld(const Folder& where, const std::function<int()>& tryOnce,
                  const std::function<std::string()>& holder = nullptr);
