// The program file on Windows: GetModuleFileNameW, as code page 437 bytes;
// a path with a character that code page 437 lacks is given by its short name.
#include "runtime/system_host.h"

#include <vector>
#include <windows.h>

#include "runtime/windows/system_text.h"

std::string SystemProgramPath(const std::string&)
{
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return std::string();
        if (length < buffer.size()) {
            buffer.resize(length);
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    std::wstring path(buffer.begin(), buffer.end());
    bool exact = false;
    std::string bytes = BytesFromWide(path, &exact);
    if (exact) return bytes;
    const DWORD shortLength = GetShortPathNameW(path.c_str(), nullptr, 0);
    if (shortLength == 0) return std::string();
    std::wstring shortPath(shortLength, L'\0');
    shortPath.resize(GetShortPathNameW(path.c_str(), shortPath.data(), shortLength));
    bytes = BytesFromWide(shortPath, &exact);
    return exact ? bytes : std::string();
}

std::size_t SystemFolderEnd(const std::string& path)
{
    const std::size_t separator = path.find_last_of("\\/");
    return separator == std::string::npos ? separator : separator + 1;
}

// Windows names have no separator that could be taken for part of a name.
void NoteProgramFolder(const std::string&) {}

std::string SystemCurrentFolder()
{
    const DWORD length = GetCurrentDirectoryW(0, nullptr);
    if (length == 0) return std::string();
    std::wstring folder(length, L'\0');
    folder.resize(GetCurrentDirectoryW(length, folder.data()));
    bool exact = false;
    const std::string bytes = BytesFromWide(folder, &exact);
    return exact ? bytes : std::string();
}

char SystemFolderSeparator() { return '\\'; }

bool SystemPathIsAbsolute(const std::string& path)
{
    const bool drive = path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
    const bool share = path.size() >= 2 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/');
    return drive || share;
}
