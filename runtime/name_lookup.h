// Internal to the file layer: resolved names and the open calls shared by
// text files and byte files.
#pragma once

#include <string>

#include "runtime/text.h"

struct ResolvedName {
    std::string Path;
    bool ParentMissing = false;  // a directory on the way does not exist
};

ResolvedName ResolveNameFully(const Text& name);

// Each returns a handle, or -1 with the DOS code left pending.
int OpenRegularForReading(const ResolvedName& resolved);
int CreateForWriting(const ResolvedName& resolved);

// Writes all of `buffer`; a short write is a failure (101). False on failure.
bool WriteWhole(int handle, const char* buffer, std::size_t size);

void FlushDirectoryOf(const std::string& path);
