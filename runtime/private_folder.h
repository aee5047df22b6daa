// A folder of the program's own beside nobody's files: where a dry run keeps
// its copies.
#pragma once

#include <string>

// A new, empty folder in the system's place for temporary files, that only
// the user running the program may enter; its path ends in its separator.
// Empty, with the code left pending, when none can be made.
std::string MakePrivateFolder();
// The folder goes, with every file left in it.
void RemovePrivateFolder(const std::string& folder);
