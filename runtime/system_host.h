// What each platform gives runtime/host.cpp.
#pragma once

#include <string>

// The full path of the running program file; `programName` is the first
// argument it was started with. Empty when it cannot be found.
std::string SystemProgramPath(const std::string& programName);
