// Internal to the POSIX file layer: the opens and creates on names the walk
// has resolved, and the whole write, shared by byte files and text files.
// Defined in files.cpp; called by files.cpp, text_files.cpp and, for the
// line of the share's lock file, share_lock.cpp.
#pragma once

#include <cstddef>
#include <string>
#include <sys/stat.h>

#include "runtime/dos_errors.h"
#include "runtime/posix/folder.h"

// The file just written under the name `given`, kept open (`handle` is
// taken over) for the rest of the action with the length written: a copy
// of that name reads it.
void KeepWrittenFile(const std::string& given, int handle, long long length);

// Each returns a handle, or -1 with the DOS code left pending.
// An existing regular file opened with `access` (O_RDONLY, O_RDWR,
// O_WRONLY, maybe O_APPEND); a directory or device is refused with access
// denied, as on DOS. `resolved` is followed through links first. Opened for
// writing, a file with several hard links is refused unless it belongs to
// its folder's owner. `length`, when given, gets the file's length;
// `opened`, the name after the links.
int OpenRegular(const ResolvedName& resolved, int access, IoDirection direction, long long* length = nullptr,
                ResolvedName* opened = nullptr);
int OpenRegularForReading(const ResolvedName& resolved);
// Whether the open file `info` describes, found in `where`, may not be read
// or written: another name of it may stand anywhere on the disk, so only a
// file of the folder's owner's, in a folder that nobody else may change, is.
// A refusal is left pending (access denied).
bool RefusedAsHardLinked(const struct stat& info, const Folder& where);
// An existing file emptied, or a new one where no name stands.
int CreateForWriting(const ResolvedName& resolved);
// A new file where no name stands yet; an existing one is refused. As root,
// the new file is given to its folder's owner and group.
// A temporary file is left to whoever creates it: it gets the owner of the
// file it replaces.
int CreateNew(const ResolvedName& resolved, int permissions = 0666, bool forFolderOwner = true);

// Writes all of `buffer`; a short write is a failure (101). False on failure.
bool WriteWhole(int handle, const char* buffer, std::size_t size);
