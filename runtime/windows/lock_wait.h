// Internal to the Windows file layer: the wait for another copy of the
// program that holds a folder (its mutex, or its lock file on a share),
// said on the bottom row after a second, ended by Ctrl-C.
#pragma once

#include <functional>
#include <string>

// Tries `tryOnce` every 50 ms on the runtime's clock until it gives 1
// (taken) or -1 (failed, left pending); 0 means held by another. `folder`
// is what the bottom row names after a second.
int WaitWhileHeld(const std::string& folder, const std::function<int()>& tryOnce);

// For tests: what the other copy does once the wait for it has been said.
void WhenAWaitIsSaid(std::function<void()> hook);
