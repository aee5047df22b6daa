// DOS names on Windows: full paths in UTF-16, the folders held open during
// an action, byte files, erasing, the presence test and the folder lock (a
// mutex, and on a share a lock file besides).
#include "runtime/files.h"

#include <map>

#include "runtime/failure.h"
#include "runtime/file_action.h"
#include "runtime/host.h"
#include "runtime/notices.h"
#include "runtime/windows/file_system.h"
#include "runtime/windows/lock_wait.h"
#include "runtime/windows/program_removal.h"
#include "runtime/windows/share_lock.h"
#include "runtime/windows/system_calls.h"
#include "runtime/windows/system_text.h"

static bool KeepingFolders = false;
static std::map<std::wstring, FolderRef> KnownFolders;  // by the folder's path in upper case

Folder::~Folder()
{
    while (LockDepth > 0) {
        ReleaseMutex(Lock);
        --LockDepth;
    }
    if (Lock != nullptr) CloseHandle(Lock);
    if (Handle != INVALID_HANDLE_VALUE) CloseHandle(Handle);
}

void KeepFolders()
{
    GiveBackShareLocks();
    KnownFolders.clear();
    KeepingFolders = true;
}

void LetGoOfFolderLocks()
{
    // The lock files first, which keep out more.
    GiveBackShareLocks();
    for (const auto& known : KnownFolders) {
        while (known.second->LockDepth > 0) {
            ReleaseMutex(known.second->Lock);
            --known.second->LockDepth;
        }
    }
}

void ForgetFolders()
{
    // An action's locks go with it, whoever still holds its folders.
    LetGoOfFolderLocks();
    KeepingFolders = false;
    KnownFolders.clear();
}

bool LockForAction(Folder& where) { return !KeepingFolders || LockFolder(where); }

void BeginFileAction() { KeepFolders(); }

void EndFileAction() { ForgetFolders(); }

static std::wstring Upper(std::wstring text)
{
    if (!text.empty()) CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

// A folder's path with each component spelled as on disk, for messages: the
// name given may differ in case.
static std::wstring SpelledOnDisk(const std::wstring& path)
{
    std::size_t at = path.find(L'\\', path.rfind(L"\\\\", 0) == 0 ? path.find(L'\\', path.find(L'\\', 2) + 1) + 1 : 0);
    if (at == std::wstring::npos) return path;
    std::wstring spelled = path.substr(0, at + 1);
    while (at + 1 < path.size()) {
        std::size_t next = path.find(L'\\', at + 1);
        if (next == std::wstring::npos) next = path.size();
        const std::wstring component = path.substr(at + 1, next - at - 1);
        WIN32_FIND_DATAW found{};
        const HANDLE search = component.find_first_of(L"*?") != std::wstring::npos
                                  ? INVALID_HANDLE_VALUE
                                  : FindFirstFileExW(ApiPath(spelled + component).c_str(), FindExInfoBasic, &found,
                                                     FindExSearchNameMatch, nullptr, 0);
        if (search != INVALID_HANDLE_VALUE) {
            FindClose(search);
            spelled += found.cFileName;
        } else {
            spelled += component;
        }
        spelled += L'\\';
        at = next;
    }
    return spelled;
}

static FolderRef FolderFor(const std::wstring& path, ResolvedName& resolved)
{
    const std::wstring key = Upper(path);
    if (KeepingFolders) {
        const auto known = KnownFolders.find(key);
        if (known != KnownFolders.end()) return known->second;
    }
    const DWORD attributes = GetFileAttributesW(ApiPath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        const DWORD error = attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : ERROR_PATH_NOT_FOUND;
        resolved.Error = error == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : error;
        resolved.ParentMissing = true;
        return nullptr;
    }
    auto folder = std::make_shared<Folder>();
    folder->Path = SpelledOnDisk(path);
    if (folder->Path.back() != L'\\') folder->Path += L'\\';
    folder->Shown = BytesFromWide(folder->Path);
    // No FILE_SHARE_DELETE: nobody renames or removes the folder while it
    // is held. A folder that cannot be held is still used by its path.
    folder->Handle = CreateFileW(ApiPath(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (KeepingFolders) KnownFolders.emplace(key, folder);
    return folder;
}

ResolvedName ResolveInFolder(const FolderRef& where, const std::wstring& name)
{
    ResolvedName resolved;
    resolved.Where = where;
    resolved.Name = name;
    if (name.find_first_of(L"*?") != std::wstring::npos) {
        resolved.Error = ERROR_INVALID_NAME;
        return resolved;
    }
    const std::wstring full = ApiPath(where->Path + name);
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileExW(full.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search != INVALID_HANDLE_VALUE) {
        FindClose(search);
        // The spelling on disk: a file that exists keeps its own.
        resolved.Exists = true;
        resolved.Name = found.cFileName;
        resolved.Attributes = found.dwFileAttributes;
        return resolved;
    }
    // A folder that may not be listed can still hold a file that may be opened.
    const DWORD attributes = GetFileAttributesW(full.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        resolved.Exists = true;
        resolved.Attributes = attributes;
    }
    return resolved;
}

ResolvedName ResolveNameFully(const Text& name)
{
    ResolvedName resolved;
    std::string bytes = name;
    const bool absolute = (bytes.size() >= 2 && bytes[1] == ':') || (!bytes.empty() && (bytes[0] == '\\' || bytes[0] == '/'));
    if (!absolute) bytes = CurrentDirectoryPrefix() + bytes;
    std::wstring wide = WideFromBytes(bytes);
    for (wchar_t& c : wide)
        if (c == L'/') c = L'\\';
    if (wide.empty() || wide.find(L'\0') != std::wstring::npos) {
        resolved.Error = wide.empty() ? ERROR_FILE_NOT_FOUND : ERROR_INVALID_NAME;
        return resolved;
    }
    const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    std::wstring full(size, L'\0');
    const DWORD length = size == 0 ? 0 : GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
    if (length == 0 || length >= size) {
        resolved.Error = GetLastError() != 0 ? GetLastError() : ERROR_INVALID_NAME;
        return resolved;
    }
    full.resize(length);
    // A name that ends in a backslash names the folder itself.
    if (full.size() > 3 && full.back() == L'\\') full.pop_back();
    const std::size_t split = full.find_last_of(L'\\');
    if (split == std::wstring::npos || split + 1 == full.size()) {
        resolved.Error = ERROR_ACCESS_DENIED;  // a drive's root is no file
        return resolved;
    }
    const FolderRef where = FolderFor(full.substr(0, split + 1), resolved);
    if (where == nullptr) {
        resolved.Name = full.substr(split + 1);
        return resolved;
    }
    return ResolveInFolder(where, full.substr(split + 1));
}

bool LookupSucceeded(const ResolvedName& resolved, IoDirection direction)
{
    if (resolved.Error == 0) return true;
    SetIoErrorFromWindowsError(resolved.Error, direction, resolved.ParentMissing);
    return false;
}

std::wstring FullPath(const ResolvedName& resolved)
{
    return resolved.Where != nullptr ? ApiPath(resolved.Where->Path + resolved.Name) : resolved.Name;
}

std::string DescribeName(const ResolvedName& resolved)
{
    return resolved.Where != nullptr ? resolved.Where->Shown + BytesFromWide(resolved.Name) : BytesFromWide(resolved.Name);
}

std::string ResolveName(const Text& name)
{
    const ResolvedName resolved = ResolveNameFully(name);
    if (resolved.Where == nullptr) return name;
    return DescribeName(resolved);
}

static void FailNotFound(IoDirection direction)
{
    SetIoErrorFromWindowsError(ERROR_FILE_NOT_FOUND, direction);
}

HANDLE OpenRegular(const ResolvedName& resolved, DWORD access, IoDirection direction, long long* length)
{
    if (!LookupSucceeded(resolved, direction)) return INVALID_HANDLE_VALUE;
    NoteFilePath(DescribeName(resolved));
    if (!resolved.Exists) {
        FailNotFound(direction);
        return INVALID_HANDLE_VALUE;
    }
    if ((resolved.Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        FailFileAction(5, "it is a folder");  // a folder is never a file, as on DOS
        return INVALID_HANDLE_VALUE;
    }
    // Host files are never locked: the game may read and write them meanwhile.
    const HANDLE handle = CreateFileW(FullPath(resolved).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        SetIoErrorFromLastError(direction);
        return INVALID_HANDLE_VALUE;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        FailFileAction(5, "it is not a regular file");  // CON, NUL, a pipe
    } else if (!GetFileInformationByHandle(handle, &info)) {
        SetIoErrorFromLastError(IoDirection::Reading);
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        FailFileAction(5, "it is a folder");
    } else {
        if (length != nullptr) *length = (static_cast<long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
        return handle;
    }
    CloseHandle(handle);
    return INVALID_HANDLE_VALUE;
}

HANDLE CreateNew(const ResolvedName& resolved, DWORD access, DWORD sharing)
{
    if (!LookupSucceeded(resolved, IoDirection::Writing)) return INVALID_HANDLE_VALUE;
    NoteFilePath(DescribeName(resolved));
    if (resolved.Exists) {
        FailFileAction(5, "something of that name stands there already");  // never emptied
        return INVALID_HANDLE_VALUE;
    }
    const HANDLE handle =
        CreateFileW(FullPath(resolved).c_str(), access, sharing, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) SetIoErrorFromLastError(IoDirection::Writing);
    return handle;
}

HANDLE CreateForWriting(const ResolvedName& resolved)
{
    if (!LookupSucceeded(resolved, IoDirection::Writing)) return INVALID_HANDLE_VALUE;
    if (!resolved.Exists) return CreateNew(resolved);
    // Emptied in place, so that the file keeps its spelling and attributes; a
    // read-only file refuses, as on DOS.
    const HANDLE handle = OpenRegular(resolved, GENERIC_WRITE, IoDirection::Writing);
    if (handle != INVALID_HANDLE_VALUE && !SetEndOfFile(handle)) {
        SetIoErrorFromLastError(IoDirection::Writing);
        CloseHandle(handle);
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

bool FileCanBeRead(const Text& name)
{
    NoteFileAction("read", name);
    const int before = PendingIoError();
    const HANDLE handle = OpenRegular(ResolveNameFully(name), GENERIC_READ, IoDirection::Reading);
    if (before == 0) IoResult();  // a presence test never leaves an error behind
    if (handle == INVALID_HANDLE_VALUE) return false;
    CloseHandle(handle);
    return true;
}

std::wstring FolderLockName(const Folder& where)
{
    // Mutex names may not hold a backslash: the folder goes in as a hash.
    unsigned long long hash = 1469598103934665603ull;
    for (const wchar_t c : Upper(where.Path)) hash = (hash ^ static_cast<unsigned>(c)) * 1099511628211ull;
    wchar_t name[64];
    swprintf(name, 64, L"Local\\zorlacfg-folder-%016llx", hash);
    return name;
}

bool LockFolder(Folder& where)
{
    // Within an action the lock is kept until the action ends, so that what
    // the action found in the folder still holds when it writes; the lock
    // file on a share tells the other machines so each time.
    if (KeepingFolders && where.LockDepth > 0) return !OnANetworkShare(where.Path) || TakeShareLock(where);
    if (where.Lock == nullptr) where.Lock = CreateMutexW(nullptr, FALSE, FolderLockName(where).c_str());
    if (where.Lock == nullptr) {
        SetIoErrorFromLastError(IoDirection::Writing);
        return false;
    }
    // Another copy of the program changing this folder: wait for it, say
    // so, and let Ctrl-Break end the wait. One that ended while it held the
    // mutex left whole files behind: every change is a single step.
    const int taken = WaitWhileHeld(where.Shown, [&] {
        switch (WaitForSingleObject(where.Lock, 0)) {
        case WAIT_OBJECT_0:
        case WAIT_ABANDONED: return 1;
        case WAIT_TIMEOUT: return 0;
        default: SetIoErrorFromLastError(IoDirection::Writing); return -1;
        }
    });
    if (taken < 0) return false;
    // Counted at once, so that a Ctrl-C in the wait below still gives it back.
    ++where.LockDepth;
    // On a share the mutex keeps out only copies on this machine: a lock
    // file keeps out the others. Said once in a run, before the first write.
    if (KeepingFolders && OnANetworkShare(where.Path)) {
        TellOnce(ShareNotice(where));
        if (!TakeShareLock(where)) {
            ReleaseMutex(where.Lock);
            --where.LockDepth;
            return false;
        }
    }
    return true;
}

void UnlockFolder(Folder& where)
{
    if (where.LockDepth == 0 || KeepingFolders) return;
    ReleaseMutex(where.Lock);
    --where.LockDepth;
}

ByteFile::~ByteFile()
{
    if (Handle != -1) CloseHandle(reinterpret_cast<HANDLE>(Handle));
}

static void CloseIfOpen(ByteFile& file)
{
    if (file.Handle != -1) CloseHandle(reinterpret_cast<HANDLE>(file.Handle));
    file.Handle = -1;
}

void OpenBytesForReading(ByteFile& file, const Text& name)
{
    NoteFileAction("read", name);
    file.Name = name;
    CloseIfOpen(file);
    file.Handle = reinterpret_cast<std::intptr_t>(OpenRegular(ResolveNameFully(name), GENERIC_READ, IoDirection::Reading));
    file.Written = false;
}

void CreateBytes(ByteFile& file, const Text& name)
{
    NoteFileAction("write", name);
    file.Name = name;
    CloseIfOpen(file);
    file.Handle = reinterpret_cast<std::intptr_t>(CreateForWriting(ResolveNameFully(name)));
    file.Written = true;
}

std::size_t ReadBytes(ByteFile& file, char* buffer, std::size_t size)
{
    if (PendingIoError() != 0) return 0;
    if (file.Handle == -1) {
        SetIoError(103);  // file not open
        return 0;
    }
    NoteFileAction("read", file.Name);
    DWORD count = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(file.Handle), buffer, static_cast<DWORD>(size), &count, nullptr)) {
        SetIoErrorFromLastError(IoDirection::Reading);
        return 0;
    }
    return count;
}

void WriteBytes(ByteFile& file, const char* buffer, std::size_t size)
{
    if (PendingIoError() != 0) return;
    if (file.Handle == -1) {
        SetIoError(103);
        return;
    }
    NoteFileAction("write", file.Name);
    WriteWhole(reinterpret_cast<HANDLE>(file.Handle), buffer, size);
}

void CloseBytes(ByteFile& file)
{
    if (file.Handle == -1) {
        SetIoError(103);
        return;
    }
    NoteFileAction(file.Written ? "write" : "read", file.Name);
    const HANDLE handle = reinterpret_cast<HANDLE>(file.Handle);
    file.Handle = -1;
    // A written copy reaches the disk before the close returns.
    if (file.Written && PendingIoError() == 0) FlushToDisk(handle);
    if (!CloseHandle(handle)) SetIoErrorFromLastError(IoDirection::Writing);
}

void EraseFile(const Text& name)
{
    NoteFileAction("delete", name);
    const ResolvedName resolved = ResolveNameFully(name);
    if (!LookupSucceeded(resolved, IoDirection::Writing)) return;
    NoteFilePath(DescribeName(resolved));
    if (!resolved.Exists) {
        FailNotFound(IoDirection::Writing);
        return;
    }
    if ((resolved.Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        FailFileAction(5, "it is a folder");
        return;
    }
    if ((resolved.Attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        FailFileAction(5, "it is read-only");
        return;
    }
    // The auto-deletion reaches the program's own file while it runs.
    const std::wstring path = resolved.Where->Path + resolved.Name;
    if (IsRunningProgram(path)) {
        RemoveRunningProgram(path);
        return;
    }
    if (!DeleteFileW(FullPath(resolved).c_str())) SetIoErrorFromLastError(IoDirection::Writing);
}

// Windows gives no file an owner that the program could act as: a folder is
// worked on as the user who runs the program, wherever its name came from.
void NoteFolderNamedBy(const Text&, const TextFile&) {}
void NoteFolderTyped(const Text&) {}
bool FolderFitForWork(const Text&) { return true; }
