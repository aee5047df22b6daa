// What the POSIX text files' parts share: the opening and reading
// (text_files.cpp) above the append (appending.cpp) above the replacement
// (replacement.cpp), all three above the open file's record
// (text_file_parts.cpp). Each piece is declared under the file that keeps
// it; a file calls only what is kept below it, so no part calls back up.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

#include "runtime/posix/identity.h"
#include "runtime/posix/name_lookup.h"
#include "runtime/textfile.h"

// --- text_file_parts.cpp: the open file's record

// The identity of the folder that holds `file` for as long as the record
// lives: written as that folder's owner.
struct ActingIn : ActingAs {
    explicit ActingIn(const TextFile& file)
        : ActingAs(file.Where != nullptr ? file.Where->ActAs : ActingUser(), file.Where != nullptr ? file.Where->ActAsGroup : 0)
    {
    }
};

// `file` let go of whatever it held, then given the open `handle` of
// `opened`; a failed open (`handle` below 0) leaves it closed.
void AttachOpenedFile(TextFile& file, int handle, const ResolvedName& opened, FileMode mode,
                      const Text& given = Text());
// Up to `size` bytes from `offset`; -1 with errno on a failure.
ssize_t ReadSomeAt(int handle, char* buffer, std::size_t size, long long offset);
// A write at the end of a file that others append to, `handle` open with
// O_APPEND in `where`: on a share the length is had from the server right
// before it, since an append lands at the length this machine last saw.
bool AppendWhole(int handle, const Folder& where, const char* buffer, std::size_t size);
// The length of the open file `handle` in `where`: on a share as its server
// has it now. False with errno on a failure.
bool LengthNow(int handle, const Folder& where, long long& length);

// --- appending.cpp: the append at the close

// Appending, at the close: the end of the text as the file is now, and a
// line end first where the last line has none. All of it goes in one write
// at the end of the file, so that lines that the game appends meanwhile are
// never overwritten.
bool AppendPending(TextFile& file);
// Where the text of a file just opened for appending ends, noted before
// anything else can write to it: what stands after a Ctrl-Z then is no
// part of the text. False with the failure pending.
bool NoteTextEnd(TextFile& file);

// --- replacement.cpp: one file put in another's place

// A file with a hole is no text that a game wrote: rewritten, its zeros
// would fill the disk. Refused before anything is written; true when it is.
bool RefusedAsHoled(int handle, long long length);
// The new file that is to replace `replaces` (open as `oldHandle`, `length`
// bytes read of it): our own fresh `temporaryName` beside it, never
// whatever a name in the folder points at; a leftover of that name goes
// first. False with the failure pending.
bool StartReplacement(TextFile& replacement, const FolderRef& where, const std::string& temporaryName,
                      const std::string& replaces, int oldHandle, long long length);
