// Windows errors mapped onto the DOS codes the program reports. Most
// Windows codes below 89 are the DOS extended error codes themselves.
#include "runtime/dos_errors.h"

#include <cerrno>
#include <cstring>
#include <windows.h>

#include "runtime/failure.h"
#include "runtime/file_action.h"
#include "runtime/windows/system_text.h"

// `systemError` is a GetLastError() code here.
int DosErrorFor(int systemError, IoDirection direction, bool parentMissing)
{
    switch (systemError) {
    case ERROR_FILE_NOT_FOUND: return parentMissing ? 3 : 2;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME: return 3;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
    case ERROR_CANT_ACCESS_FILE:
    case ERROR_CANT_RESOLVE_FILENAME:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_DELETE_PENDING: return 5;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return 8;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
    case ERROR_FILE_TOO_LARGE: return 101;
    case ERROR_WRITE_PROTECT: return 150;
    default: break;
    }
    // The critical errors of the drive, as DOS's run-time library numbers
    // them: write-protected 150 to hardware failure 162.
    if (systemError > ERROR_WRITE_PROTECT && systemError <= ERROR_GEN_FAILURE) return systemError + 131;
    if (systemError > 0 && systemError < 89) return systemError;
    return direction == IoDirection::Reading ? 100 : 101;
}

void SetIoErrorFromWindowsError(unsigned long error, IoDirection direction, bool parentMissing)
{
    FailFileAction(DosErrorFor(static_cast<int>(error), direction, parentMissing), SystemMessage(error));
}

void SetIoErrorFromLastError(IoDirection direction, bool parentMissing)
{
    SetIoErrorFromWindowsError(GetLastError(), direction, parentMissing);
}

// For the C library's own failures, which leave errno.
void SetIoErrorFromErrno(IoDirection direction, bool parentMissing)
{
    const int error = errno;
    int code = direction == IoDirection::Reading ? 100 : 101;
    switch (error) {
    case ENOENT: code = parentMissing ? 3 : 2; break;
    case ENOTDIR:
    case ENAMETOOLONG: code = 3; break;
    case EMFILE:
    case ENFILE: code = 4; break;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EEXIST: code = 5; break;
    case EBADF: code = 6; break;
    case ENOMEM: code = 8; break;
    case ENOSPC:
    case EFBIG: code = 101; break;
    case EROFS: code = 150; break;
    default: break;
    }
    FailFileAction(code, std::strerror(error));
}
