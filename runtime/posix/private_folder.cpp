// The dry run's own folder on POSIX: made by mkdtemp, removed with its files.
#include "runtime/private_folder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "runtime/failure.h"

std::string MakePrivateFolder()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = base != nullptr && *base == '/' ? base : "/tmp";
    if (pattern.back() != '/') pattern += '/';
    pattern += "zorlacfg-dry-run-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
        SetIoErrorBecause(errno == ENOSPC ? 101 : 5, "cannot make a folder for the dry run in " + pattern + ": " + std::strerror(errno));
        return std::string();
    }
    return std::string(name.data()) + "/";
}

void RemovePrivateFolder(const std::string& folder)
{
    if (folder.empty()) return;
    const int handle = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (handle >= 0) {
        // Only files of the dry run's own stand here: copies, and the
        // temporary file of a replacement that a stop left behind.
        if (DIR* listing = fdopendir(handle)) {
            std::vector<std::string> names;
            while (const dirent* entry = readdir(listing))
                if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.push_back(entry->d_name);
            for (const std::string& name : names) unlinkat(dirfd(listing), name.c_str(), 0);
            closedir(listing);
        } else {
            close(handle);
        }
    }
    rmdir(folder.c_str());
}
