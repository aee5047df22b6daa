// Internal to the file layer: resolved names and the open calls shared by
// text files and byte files.
#pragma once

#include <string>

#include "runtime/dos_errors.h"
#include "runtime/text.h"

struct ResolvedName {
    std::string Path;
    bool ParentMissing = false;  // a directory on the way does not exist
    int LookupError = 0;         // errno of a directory that could not be searched
};

// Leaves the code of a failed lookup pending; true when there was none.
bool LookupSucceeded(const ResolvedName& resolved, IoDirection direction);

ResolvedName ResolveNameFully(const Text& name);

// Each returns a handle, or -1 with the DOS code left pending.
// An existing regular file opened with `access` (O_RDONLY, O_RDWR); a
// directory or device is refused with access denied, as on DOS. `length`,
// when given, gets the file's length.
int OpenRegular(const ResolvedName& resolved, int access, IoDirection direction, long long* length = nullptr);
int OpenRegularForReading(const ResolvedName& resolved);
int CreateForWriting(const ResolvedName& resolved);
// A new file where no name stands yet; an existing one is refused.
int CreateNew(const ResolvedName& resolved);

// Writes all of `buffer`; a short write is a failure (101). False on failure.
bool WriteWhole(int handle, const char* buffer, std::size_t size);

void FlushDirectoryOf(const std::string& path);
