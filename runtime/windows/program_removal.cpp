// The running program's own file on Windows. Neither Windows nor wine
// deletes a file that a process runs from, but both let it be renamed: the
// file is renamed aside at once, so that its name is gone as on POSIX, and a
// remover deletes it once the program has ended.
//
// The remover is a copy of the program, started with a handle on the
// program to wait for and the aside name. Its own file is opened for
// deletion on close before it starts, and that handle goes with it; when it
// has done its work it hands the handle on to a cmd.exe that ends at once,
// so that the last handle closes after the remover's image is gone and the
// copy goes too. The usual alternatives fall short: a batch file can only
// guess how long to wait, and MOVEFILE_DELAY_UNTIL_REBOOT needs an
// administrator and a restart.
#include "runtime/windows/program_removal.h"

#include <cstdint>
#include <cwchar>
#include <string>
#include <vector>
#include <windows.h>

#include "runtime/windows/system_calls.h"
#include "runtime/windows/system_text.h"

constexpr wchar_t RemoverEnding[] = L".remover.exe";
constexpr std::size_t RemoverEndingLength = sizeof RemoverEnding / sizeof RemoverEnding[0] - 1;
// The system may take a moment after the program's end to let go of its
// image, and a virus scanner may hold a file for a while.
constexpr int RemovalAttempts = 200;
constexpr DWORD RemovalPauseMilliseconds = 50;

static std::wstring ModulePath()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return std::wstring();
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

static bool Identify(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info)
{
    const HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool known = GetFileInformationByHandle(handle, &info);
    CloseHandle(handle);
    return known;
}

// The file itself is compared, not its name: the system refuses to delete
// the running image under any of its names, a short name or another hard
// link as much as the one it was started by.
bool IsRunningProgram(const std::wstring& path)
{
    const std::wstring program = ModulePath();
    BY_HANDLE_FILE_INFORMATION file{};
    BY_HANDLE_FILE_INFORMATION running{};
    return !program.empty() && Identify(ApiPath(path), file) && Identify(ApiPath(program), running) &&
           file.dwVolumeSerialNumber == running.dwVolumeSerialNumber && file.nFileIndexHigh == running.nFileIndexHigh &&
           file.nFileIndexLow == running.nFileIndexLow;
}

// The system folder: a working folder for the helpers that keeps none of
// the add-on's folders in use.
static std::wstring SystemFolder()
{
    wchar_t folder[MAX_PATH + 1];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    return length == 0 || length > MAX_PATH ? std::wstring() : std::wstring(folder, length);
}

static bool StartRemover(const std::wstring& remover, const std::wstring& aside, HANDLE removerFile)
{
    HANDLE program = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &program, SYNCHRONIZE, TRUE, 0))
        return false;
    std::wstring command = L"\"" + remover + L"\" " + std::to_wstring(reinterpret_cast<std::uintptr_t>(program)) + L" \"" +
                           aside + L"\"";
    // Only these two handles go with it: an inherited pipe of the program's
    // would keep whoever reads it waiting for the remover too.
    HANDLE handed[2] = {program, removerFile};
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<unsigned char> storage(size);
    const auto attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    const bool listed = size > 0 && InitializeProcThreadAttributeList(attributes, 1, 0, &size);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup.StartupInfo;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;  // no console, no standard handles
    DWORD flags = DETACHED_PROCESS;
    if (listed && UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handed, sizeof handed, nullptr,
                                            nullptr)) {
        startup.StartupInfo.cb = sizeof startup;
        startup.lpAttributeList = attributes;
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
    const std::wstring folder = SystemFolder();
    PROCESS_INFORMATION started{};
    const bool ok = CreateProcessW(remover.c_str(), command.data(), nullptr, nullptr, TRUE, flags, nullptr,
                                   folder.empty() ? nullptr : folder.c_str(), &startup.StartupInfo, &started);
    const DWORD error = GetLastError();
    if (listed) DeleteProcThreadAttributeList(attributes);
    CloseHandle(program);
    if (ok) {
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
    }
    SetLastError(error);
    return ok;
}

void RemoveRunningProgram(const std::wstring& path)
{
    // Names of this run's own, beside the file: a rename stays on its volume,
    // and no leftover of another run is in the way.
    const std::wstring stem = path + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64());
    const std::wstring program = ApiPath(path);
    const std::wstring aside = stem + L".gone";
    const std::wstring remover = stem + RemoverEnding;
    if (!CopyFileW(program.c_str(), ApiPath(remover).c_str(), TRUE)) {
        SetIoErrorFromLastError(IoDirection::Writing);
        return;
    }
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE removerFile = CreateFileW(ApiPath(remover).c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                           &inheritable, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (removerFile == INVALID_HANDLE_VALUE) {
        SetIoErrorFromLastError(IoDirection::Writing);
        DeleteFileW(ApiPath(remover).c_str());
        return;
    }
    if (!MoveFileExW(program.c_str(), ApiPath(aside).c_str(), 0)) {
        SetIoErrorFromLastError(IoDirection::Writing);
    } else if (!StartRemover(remover, aside, removerFile)) {
        const DWORD error = GetLastError();
        MoveFileExW(ApiPath(aside).c_str(), program.c_str(), 0);  // not deleted after all: the name stays
        SetIoErrorFromWindowsError(error, IoDirection::Writing);
    }
    CloseHandle(removerFile);  // the remover holds its own; a copy never started goes now
}

// `"REMOVER" PROCESS "ASIDE"`, as StartRemover writes it.
static bool ReadRemoverLine(const wchar_t* line, std::uintptr_t& program, std::wstring& aside)
{
    if (*line != L'"' || (line = std::wcschr(line + 1, L'"')) == nullptr) return false;
    ++line;
    while (*line == L' ') ++line;
    wchar_t* end = nullptr;
    program = std::wcstoull(line, &end, 10);
    if (end == line || *end != L' ') return false;
    line = end;
    while (*line == L' ') ++line;
    const wchar_t* close = *line == L'"' ? std::wcschr(line + 1, L'"') : nullptr;
    if (close == nullptr || close == line + 1) return false;
    aside.assign(line + 1, close);
    return true;
}

// The remover's own file is deleted when the last handle on it closes, but
// not while its image is still mapped: a cmd.exe that ends at once takes
// the handle over and closes it after the remover has gone.
static void HandOnOwnFile()
{
    const std::wstring folder = SystemFolder();
    if (folder.empty()) return;
    std::wstring command = L"cmd.exe /d /c exit";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    PROCESS_INFORMATION started{};
    if (CreateProcessW((folder + L"\\cmd.exe").c_str(), command.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr,
                       folder.c_str(), &startup, &started)) {
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
    }
}

// Run before the program proper starts: a remover does its work and ends
// there; any other start goes on as usual.
static bool RemoveIfRemover()
{
    const std::wstring self = ModulePath();
    if (self.size() <= RemoverEndingLength || lstrcmpiW(self.c_str() + self.size() - RemoverEndingLength, RemoverEnding) != 0)
        return false;
    std::uintptr_t value = 0;
    std::wstring aside;
    if (!ReadRemoverLine(GetCommandLineW(), value, aside)) return false;
    const HANDLE program = reinterpret_cast<HANDLE>(value);
    if (WaitForSingleObject(program, INFINITE) != WAIT_OBJECT_0) ExitProcess(1);
    CloseHandle(program);
    for (int attempt = 0; attempt < RemovalAttempts; ++attempt) {
        if (DeleteFileW(ApiPath(aside).c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND) break;
        Sleep(RemovalPauseMilliseconds);
    }
    HandOnOwnFile();
    ExitProcess(0);
}

[[maybe_unused]] static const bool RemoverChecked = RemoveIfRemover();
