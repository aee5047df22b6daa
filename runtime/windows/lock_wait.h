// Internal to the Windows file layer: the wait for another copy of the
// program that holds a folder (its mutex, or its lock file on a share),
// said on the bottom row after a second, ended by Ctrl-C.
#pragma once

#include <functional>
#include <string>

constexpr int WaitSaidAfterMilliseconds = 1000;

// Tries `tryOnce` every 50 ms on the runtime's clock until it gives 1
// (taken) or -1 (failed, left pending); 0 means held by another. `folder`
// is what the bottom row names once the wait has lasted a second.
int WaitWhileHeld(const std::string& folder, const std::function<int()>& tryOnce);

// Draws " <waiting><path> (Ctrl-C quits) " on the bottom row, the path cut
// from the front to fit: its end tells which it is.
void ShowWaitFor(const std::string& waiting, const std::string& path);

// For tests: what the other copy does while the program waits for it. Called
// with the milliseconds waited so far when the wait is said, and again
// before each try after that.
void WhileAWaitIsSaid(std::function<void(int waited)> hook);
