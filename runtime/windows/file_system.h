// Internal to the Windows file layer: DOS names turned into full Windows
// paths, the folders that hold them kept open during an action so that they
// cannot be renamed or removed under it, the per-folder lock between copies
// of the program, and the open calls shared by text files and byte files.
#pragma once

#include <memory>
#include <string>
#include <windows.h>

#include "runtime/dos_errors.h"
#include "runtime/text.h"

// A folder, held open without sharing deletion: while the handle lives,
// the folder keeps its name, so a folder once checked is the folder written.
struct Folder {
    HANDLE Handle = INVALID_HANDLE_VALUE;
    HANDLE Lock = nullptr;  // the mutex that keeps other copies of the program out
    int LockDepth = 0;
    std::wstring Path;      // full path, ending in a backslash
    std::string Shown;      // the same as the program's bytes, for messages
    Folder() = default;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder();
};
using FolderRef = std::shared_ptr<Folder>;

struct ResolvedName {
    FolderRef Where;          // null when the folder could not be found
    std::wstring Name;        // the last component: its spelling on disk when it exists
    bool Exists = false;
    DWORD Attributes = 0;     // of what stands under the name
    DWORD Error = 0;          // GetLastError of a lookup that failed
    bool ParentMissing = false;
};

ResolvedName ResolveNameFully(const Text& name);
// The entry `name` of a folder that is open already.
ResolvedName ResolveInFolder(const FolderRef& where, const std::wstring& name);
bool LookupSucceeded(const ResolvedName& resolved, IoDirection direction);
std::wstring FullPath(const ResolvedName& resolved);
std::string DescribeName(const ResolvedName& resolved);

void KeepFolders();
void ForgetFolders();

// Each gives a handle, or INVALID_HANDLE_VALUE with the DOS code pending.
// An existing file on a disk (a folder or a device is refused with access
// denied, as on DOS), never locked against others. `length`, when given,
// gets its length.
HANDLE OpenRegular(const ResolvedName& resolved, DWORD access, IoDirection direction, long long* length = nullptr);
// A new file where nothing stands yet; an existing one is refused.
HANDLE CreateNew(const ResolvedName& resolved, DWORD access = GENERIC_WRITE, DWORD sharing = FILE_SHARE_READ);
// An existing file emptied, or a new one.
HANDLE CreateForWriting(const ResolvedName& resolved);

// The name of the mutex that keeps other copies of the program on this
// machine out of the folder.
std::wstring FolderLockName(const Folder& where);
bool LockFolder(Folder& where);
// Within an action, the folder's lock is taken for the rest of it.
bool LockForAction(Folder& where);
void UnlockFolder(Folder& where);
