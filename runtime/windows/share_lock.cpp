// The lock file ZORLACFG.LCK on Windows: made with CREATE_NEW and a share
// mode of 0, so that the file server refuses every other open of it while it
// is held, and deleted on its close, so that even a copy that is killed
// leaves none behind. The take-over rules are POSIX's.
#include "runtime/windows/share_lock.h"

#include <vector>

#include "runtime/failure.h"
#include "runtime/file_action.h"
#include "runtime/share_lock_rules.h"
#include "runtime/windows/lock_wait.h"
#include "runtime/windows/system_calls.h"
#include "runtime/windows/system_text.h"

namespace {

bool TakenForShares = false;

// A lock file held by this action, and the folder it locks as the system
// tells one folder from another: two names of one folder are one lock, never
// a wait on the program's own lock file.
struct HeldLockFile {
    std::wstring Folder;
    HANDLE Handle;
};
std::vector<HeldLockFile> Held;

constexpr long long FileTimeOf1970 = 116444736000000000LL;  // in units of 100 ns since 1601

long long SecondsSince1970(const FILETIME& time)
{
    const long long ticks = (static_cast<long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return (ticks - FileTimeOf1970) / 10'000'000;
}

std::string ThisHost()
{
    char name[256] = {};
    DWORD size = sizeof name;
    if (GetComputerNameExA(ComputerNameDnsHostname, name, &size) && size > 0) return name;
    size = sizeof name;
    if (GetComputerNameA(name, &size) && size > 0) return name;
    return "unknown";
}

// When this process was started: with its id it names the holder, since an
// id is given to a new process once the old one has ended.
long long StartOf(HANDLE process)
{
    FILETIME created{}, ended{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &ended, &kernel, &user)) return 0;
    return SecondsSince1970(created);
}

bool ProcessGone(const LockHolder& holder)
{
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(holder.Process));
    // No such process; one that the program may not look at is alive.
    if (process == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;
    DWORD code = 0;
    bool gone = GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
    if (!gone && holder.StartKnown) gone = StartOf(process) != holder.Start;
    CloseHandle(process);
    return gone;
}

std::wstring FolderIdentity(const Folder& where)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (where.Handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(where.Handle, &info)) {
        wchar_t identity[40];
        swprintf(identity, 40, L"%08lx:%08lx%08lx", info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow);
        return identity;
    }
    std::wstring path = where.Path;
    CharUpperBuffW(path.data(), static_cast<DWORD>(path.size()));
    return path;
}

void Renew(HANDLE lock)
{
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    SetFileTime(lock, nullptr, nullptr, &now);
}

// Something stands under the name, even where the system will not say what:
// a file on its way out answers "access denied" to every open.
bool Standing(const std::wstring& path)
{
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    const DWORD error = GetLastError();
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_DELETE_PENDING;
}

// The lock file that stands there: taken over (deleted through the handle
// that read it, so that a fresh one that another copy made meanwhile is never
// hit) when it was left behind. 0: held, or taken over and to be made again;
// -1: failure, pending.
int TakeOverIfLeft(const std::wstring& path, const std::string& shown)
{
    const HANDLE found = CreateFileW(path.c_str(), GENERIC_READ | DELETE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (found == INVALID_HANDLE_VALUE) {
        switch (GetLastError()) {
        case ERROR_FILE_NOT_FOUND:  // given back meanwhile
        case ERROR_SHARING_VIOLATION:  // its holder has it open: alive, whatever its time says
        case ERROR_LOCK_VIOLATION:
        case ERROR_ACCESS_DENIED:  // on its way out, or another user's: its holder ends it
        case ERROR_DELETE_PENDING: return 0;
        default: SetIoErrorFromLastError(IoDirection::Reading); return -1;
        }
    }
    char text[512] = {};
    DWORD count = 0;
    FILETIME written{};
    if (!ReadFile(found, text, sizeof text - 1, &count, nullptr) || !GetFileTime(found, nullptr, nullptr, &written)) {
        SetIoErrorFromLastError(IoDirection::Reading);
        CloseHandle(found);
        return -1;
    }
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const LockHolder holder = ReadLockFileLine(std::string(text, count));
    const LockVerdict verdict = JudgeLockFile(holder, ThisHost(), SecondsSince1970(now) - SecondsSince1970(written), ProcessGone);
    if (verdict == LockVerdict::Held) {
        CloseHandle(found);
        return 0;
    }
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    if (!SetFileInformationByHandle(found, FileDispositionInfo, &disposition, sizeof disposition)) {
        SetIoErrorFromLastError(IoDirection::Writing);
        CloseHandle(found);
        return -1;
    }
    CloseHandle(found);
    if (verdict == LockVerdict::Abandoned) NoteForStandardError(TakeOverNote(shown, holder));
    return 0;
}

}  // namespace

void TakeFoldersForShares(bool shares) { TakenForShares = shares; }

bool OnANetworkShare(const std::wstring& path)
{
    if (TakenForShares) return true;
    if (path.rfind(L"\\\\", 0) == 0 && path.rfind(L"\\\\?\\", 0) != 0 && path.rfind(L"\\\\.\\", 0) != 0) return true;
    if (path.size() < 3 || path[1] != L':') return false;
    const std::wstring root = path.substr(0, 3);
    return GetDriveTypeW(root.c_str()) == DRIVE_REMOTE;
}

std::string ShareNotice(const Folder& where)
{
    return where.Shown + (TakenForShares ? " is on a share (as a test takes it)" : " is on a network share")
           + ": appends are made by the server at the end of the file, a lock file keeps copies of the program on "
             "other machines out, and a file that another node holds open is replaced only once it lets go";
}

bool TakeShareLock(Folder& where)
{
    const std::wstring identity = FolderIdentity(where);
    for (const HeldLockFile& held : Held)
        if (held.Folder == identity) {
            Renew(held.Handle);
            return true;
        }
    const std::string shown = where.Shown + LockFileName;
    const std::wstring path = ApiPath(where.Path + WideFromBytes(LockFileName));
    NoteFileAction("lock", shown);
    HANDLE made = INVALID_HANDLE_VALUE;
    const int taken = WaitWhileHeld(where.Shown, [&] {
        made = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (made == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS && !Standing(path)) {
                SetIoErrorFromWindowsError(error, IoDirection::Writing);
                return -1;
            }
            return TakeOverIfLeft(path, shown);  // taken over: made on the next round
        }
        const std::string line = LockFileLine(ThisHost(), static_cast<long>(GetCurrentProcessId()), StartOf(GetCurrentProcess()));
        if (!WriteWhole(made, line.data(), line.size()) || !FlushToDisk(made)) {
            CloseHandle(made);  // and with it the file
            return -1;
        }
        return 1;
    });
    if (taken < 0) return false;
    Held.push_back({identity, made});
    return true;
}

bool HoldsShareLocks() { return !Held.empty(); }

void RenewShareLocks()
{
    for (const HeldLockFile& held : Held) Renew(held.Handle);
}

void GiveBackShareLocks()
{
    for (const HeldLockFile& held : Held) CloseHandle(held.Handle);
    Held.clear();
}
