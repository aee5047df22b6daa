// Paths and writes on Windows that the folders, the lock files on a share
// and the running program's removal all hand the system, kept below them so
// that none of those calls back into another.
#include "runtime/windows/system_calls.h"

#include "runtime/dos_errors.h"
#include "runtime/file_action.h"
#include "runtime/windows/system_text.h"

// Long paths go to the system with the prefix that lifts the MAX_PATH limit:
// paths are never cut.
std::wstring ApiPath(const std::wstring& full)
{
    if (full.size() < MAX_PATH - 12 || full.rfind(L"\\\\?\\", 0) == 0) return full;
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

bool WriteWhole(HANDLE handle, const char* buffer, std::size_t size)
{
    while (size > 0) {
        const DWORD chunk = size > 1u << 30 ? 1u << 30 : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(handle, buffer, chunk, &written, nullptr)) {
            SetIoErrorFromLastError(IoDirection::Writing);
            return false;
        }
        if (written < chunk) {
            FailFileAction(101, "the disk is full (a write fell short)");
            return false;
        }
        buffer += written;
        size -= written;
    }
    return true;
}

bool FlushToDisk(HANDLE handle)
{
    if (FlushFileBuffers(handle)) return true;
    // A handle that may only append is not allowed to flush on some systems;
    // its data goes to the disk with the close all the same.
    if (GetLastError() == ERROR_ACCESS_DENIED || GetLastError() == ERROR_INVALID_HANDLE) return true;
    SetIoErrorFromLastError(IoDirection::Writing);
    return false;
}
