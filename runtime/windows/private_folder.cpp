// The dry run's own folder on Windows: a new folder in the user's temporary
// folder, removed with its files.
#include "runtime/private_folder.h"

#include <windows.h>

#include "runtime/failure.h"
#include "runtime/windows/system_text.h"

std::string MakePrivateFolder()
{
    wchar_t base[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, base);
    if (length == 0 || length > MAX_PATH) {
        SetIoErrorFromLastError(IoDirection::Writing);
        return std::string();
    }
    for (unsigned attempt = 0; attempt < 1000; ++attempt) {
        const std::wstring folder = std::wstring(base, length) + L"zorlacfg-dry-run-" +
                                    std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(attempt);
        if (CreateDirectoryW(folder.c_str(), nullptr)) {
            bool exact = false;
            const std::string bytes = BytesFromWide(folder, &exact);
            if (exact) return bytes + "\\";
            RemoveDirectoryW(folder.c_str());
            SetIoErrorBecause(5, "the temporary folder's name has characters that code page 437 lacks");
            return std::string();
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    SetIoErrorFromLastError(IoDirection::Writing);
    return std::string();
}

void RemovePrivateFolder(const std::string& folder)
{
    if (folder.empty()) return;
    const std::wstring wide = WideFromBytes(folder);
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((wide + L"*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) DeleteFileW((wide + found.cFileName).c_str());
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(wide.c_str());
}
