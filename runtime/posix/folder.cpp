// The open folder's own upkeep: its handle closed with the last name found
// in it, its flush, and the mark of an action that keeps folders. The walk
// sets the mark at an action's ends; the spellings and the locks below it
// read the mark, so that none of them asks the walk. text_files.cpp flushes
// a folder after it replaces a file there.
#include "runtime/posix/folder.h"

#include <cerrno>
#include <unistd.h>

#include "runtime/dos_errors.h"

Folder::~Folder()
{
    if (Handle >= 0) close(Handle);
}

void FlushFolder(const Folder& where)
{
    if (!where.Listable) return;  // a folder opened only for searching cannot be flushed
    // Some file systems cannot flush a directory; the rename is then as safe as they allow.
    if (fsync(where.Handle) != 0 && errno != EINVAL && errno != ENOTSUP) SetIoErrorFromErrno(IoDirection::Writing);
}

static bool KeepingFolders = false;

bool KeepsFolders() { return KeepingFolders; }

void NoteFoldersKept(bool kept) { KeepingFolders = kept; }
