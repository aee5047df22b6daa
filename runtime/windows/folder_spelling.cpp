// Folders as Windows spells them. Windows compares names without regard to
// case, so no folder has case twins there.
#include "runtime/files.h"
#include "runtime/failure.h"
#include "runtime/host.h"
#include "runtime/windows/file_system.h"

std::string FolderAsSpelled(const Text& directory)
{
    Text given = AbsoluteFolder(directory.substr(0, directory.find('\0')));
    if (given.empty()) return std::string();
    for (char& c : given)
        if (c == '/') c = '\\';
    if (given.back() != '\\') given += '\\';
    // A drive's root is no entry of a folder: it stands as given.
    if (given.size() == 3 && given[1] == ':') {
        const DWORD attributes = GetFileAttributesA(given.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            SetIoError(3);
            return std::string();
        }
        return given;
    }
    // A name that ends in a backslash names the folder itself: found in its
    // parent, with its spelling on disk.
    const ResolvedName resolved = ResolveNameFully(given);
    if (!LookupSucceeded(resolved, IoDirection::Reading)) return std::string();
    if (!resolved.Exists || !(resolved.Attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        SetIoError(3);
        return std::string();
    }
    return DescribeName(resolved) + "\\";
}

std::string CaseTwinOnTheWay(const std::string&, const std::string&) { return std::string(); }

bool HostNamesIgnoreCase() { return true; }
