// POSIX errno values mapped to the nearest DOS error code.
#include "runtime/dos_errors.h"

#include <cerrno>
#include <cstring>

#include "runtime/failure.h"
#include "runtime/file_action.h"

int DosErrorFor(int posixError, IoDirection direction, bool parentMissing)
{
    switch (posixError) {
    case ENOENT: return parentMissing ? 3 : 2;   // file / path not found
    case ENOTDIR:
    case ENAMETOOLONG: return 3;                 // path not found
    case EMFILE:
    case ENFILE: return 4;                       // too many open files
    case EACCES:
    case EPERM:
    case EISDIR:
    case ELOOP:
    case ETXTBSY:
    case EBUSY:
    case EEXIST: return 5;                       // access denied
    case EBADF: return 6;                        // invalid handle
    case ENOMEM: return 8;                       // not enough memory
    case EXDEV: return 17;                       // not the same device
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return 101;                      // disk full
    case EROFS: return 150;                      // write-protected
    default: return direction == IoDirection::Reading ? 100 : 101;
    }
}

// A handle gone stale (a network share's folder or file replaced on the
// server) is told apart from other failures: the walk is worth making again.
static bool StaleSeen = false;

void NoteStaleHandle(int posixError)
{
    if (posixError == ESTALE) StaleSeen = true;
}

bool TakeStaleHandle()
{
    const bool seen = StaleSeen;
    StaleSeen = false;
    return seen;
}

void SetIoErrorFromErrno(IoDirection direction, bool parentMissing)
{
    const int error = errno;
    NoteStaleHandle(error);
    FailFileAction(DosErrorFor(error, direction, parentMissing), std::strerror(error));
}
