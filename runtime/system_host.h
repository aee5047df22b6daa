// What each platform gives runtime/host.cpp.
#pragma once

#include <string>

// The full path of the running program file; `programName` is the first
// argument it was started with. Empty when it cannot be found.
std::string SystemProgramPath(const std::string& programName);

// Where the folder of a path that the system gave ends: the position after
// its last separator, or npos when it has none.
std::size_t SystemFolderEnd(const std::string& path);
// The program's own folder, as the system names it: the file layer finds
// names below it as spelled there.
void NoteProgramFolder(const std::string& folder);

// The process's current directory as a full path; empty when it cannot be had.
std::string SystemCurrentFolder();
// '/' on POSIX, '\\' on Windows.
char SystemFolderSeparator();
// Whether a path names its place from the top (a drive, on Windows), not
// from the current directory.
bool SystemPathIsAbsolute(const std::string& path);
