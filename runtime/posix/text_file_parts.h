// What the POSIX text files (text_files.cpp) take from the open file's
// record kept below them in text_file_parts.cpp, which calls nothing of
// theirs.
#pragma once

#include <cstddef>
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
