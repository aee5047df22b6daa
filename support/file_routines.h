// File routines: the presence test, delete-if-present and the byte copy.
#pragma once

#include "runtime/text.h"

// True when the file can be opened for reading; never stops the program
// and leaves no error pending.
bool FilePresent(const Text& name);
// Erases the file when it is there. The erase is not checked here: a failure
// stays pending for the caller's next checked operation.
void DeleteIfPresent(const Text& name);
// Copies `source` byte for byte into `destination` (created, or emptied);
// every step is checked, and a short write stops the program too.
void CopyFileBytes(const Text& source, const Text& destination);
