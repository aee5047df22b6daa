// The dry run's own folder on POSIX: made by mkdtemp, removed with its files.
#include "runtime/private_folder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "runtime/failure.h"

// Whether nobody but root can change the names in `folder` or in any
// folder above it (a sticky folder of root's, such as /tmp, lets nobody
// rename root's own entries): only then can no other user swap the dry
// run's folder, or a folder on its way, for one of theirs. Links on the way
// are not trusted.
static bool OnlyRootMayChange(const std::string& folder)
{
    std::string path;
    std::size_t at = 0;
    for (;;) {
        const std::size_t slash = folder.find('/', at);
        path = slash == std::string::npos ? folder : folder.substr(0, slash == 0 ? 1 : slash);
        struct stat info{};
        if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != 0) return false;
        if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0) return false;
        if (slash == std::string::npos || slash + 1 >= folder.size()) return true;
        at = slash + 1;
    }
}

std::string MakePrivateFolder()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = base != nullptr && *base == '/' ? base : "/tmp";
    while (pattern.size() > 1 && pattern.back() == '/') pattern.pop_back();
    // Root's copies of root's files go where no other user can reach them.
    if (geteuid() == 0 && !OnlyRootMayChange(pattern)) pattern = "/tmp";
    if (pattern.back() != '/') pattern += '/';
    pattern += "zorlacfg-dry-run-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
        SetIoErrorBecause(errno == ENOSPC ? 101 : 5, "cannot make a folder for the dry run in " + pattern + ": " + std::strerror(errno));
        return std::string();
    }
    // The folder made is ours, and only ours to enter.
    struct stat made{};
    if (lstat(name.data(), &made) != 0 || !S_ISDIR(made.st_mode) || made.st_uid != geteuid() || (made.st_mode & 077) != 0) {
        SetIoErrorBecause(5, std::string("the dry run's folder ") + name.data() + " is not the one it made");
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
