// Finding the program file on POSIX when /proc cannot tell it.
#pragma once

#include <string>

// The program file that `argument0` names, found as the shell found it:
// relative to `currentDirectory` when it holds a '/', else along
// `searchPath` (the PATH variable). Its absolute path, or empty.
std::string LocateProgramFile(const std::string& argument0, const std::string& currentDirectory,
                              const std::string& searchPath);
