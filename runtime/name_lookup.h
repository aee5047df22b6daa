// Internal to the file layer: resolved names and the open calls shared by
// text files and byte files.
#pragma once

#include <string>

#include "runtime/text.h"

struct ResolvedName {
    std::string Path;
    bool ParentMissing = false;  // a directory on the way does not exist
    int LookupError = 0;         // errno of a directory that could not be searched
};

// Leaves the code of a failed lookup pending; true when there was none.
bool LookupSucceeded(const ResolvedName& resolved, int direction);

// Clears O_NONBLOCK after an open that must not wait on a device; false
// (with the code pending) when the flags cannot be had.
bool MakeBlocking(int handle);

ResolvedName ResolveNameFully(const Text& name);

// Each returns a handle, or -1 with the DOS code left pending.
int OpenRegularForReading(const ResolvedName& resolved);
int CreateForWriting(const ResolvedName& resolved);
// A new file where no name stands yet; an existing one is refused.
int CreateNew(const ResolvedName& resolved);

// Writes all of `buffer`; a short write is a failure (101). False on failure.
bool WriteWhole(int handle, const char* buffer, std::size_t size);

void FlushDirectoryOf(const std::string& path);
