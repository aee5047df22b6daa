// The warning for a program that root runs from where another user could
// replace it: that user would then run what they like as root.
#pragma once

#include <string>

// For the running program, when it runs as root (effective user 0): the
// warning line for standard error when a user other than root can replace
// its file, or a folder on the way from its folder up to "/". Empty when
// nobody can, when it does not run as root, and on Windows.
std::string UnsafeDeploymentWarning();

// The same check of the program file at `programPath` (absolute, without
// links), whoever runs it.
std::string ReplaceableProgramWarning(const std::string& programPath);
