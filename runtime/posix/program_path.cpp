// The program file on POSIX: /proc/self/exe, or the name it was started
// under found as the shell found it.
#include "runtime/posix/program_path.h"
#include "runtime/system_host.h"
#include "runtime/posix/name_lookup.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

static bool IsProgramFile(const std::string& path)
{
    struct stat info{};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

static std::string Absolute(const std::string& path, const std::string& currentDirectory)
{
    const std::string whole = path.front() == '/' ? path : currentDirectory + "/" + path;
    char* real = realpath(whole.c_str(), nullptr);
    if (real == nullptr) return std::string();
    std::string result = real;
    std::free(real);
    return result;
}

std::string LocateProgramFile(const std::string& argument0, const std::string& currentDirectory,
                              const std::string& searchPath)
{
    if (argument0.empty()) return std::string();
    if (argument0.find('/') != std::string::npos)
        return IsProgramFile(Absolute(argument0, currentDirectory)) ? Absolute(argument0, currentDirectory) : std::string();
    std::size_t start = 0;
    for (;;) {
        std::size_t end = searchPath.find(':', start);
        if (end == std::string::npos) end = searchPath.size();
        const std::string folder = searchPath.substr(start, end - start);
        // An empty entry of PATH is the current directory.
        const std::string candidate = Absolute((folder.empty() ? "." : folder) + "/" + argument0, currentDirectory);
        if (!candidate.empty() && IsProgramFile(candidate)) return candidate;
        if (end == searchPath.size()) return std::string();
        start = end + 1;
    }
}

std::string SystemProgramPath(const std::string& programName)
{
    char link[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", link, sizeof link - 1);
    if (length > 0) return std::string(link, static_cast<std::size_t>(length));
    // No /proc: the name the program was started under stands in.
    char here[PATH_MAX];
    const char* searchPath = std::getenv("PATH");
    if (getcwd(here, sizeof here) == nullptr) return std::string();
    return LocateProgramFile(programName, here, searchPath != nullptr ? searchPath : "");
}

// A '\' in a POSIX name is part of that name, never a separator.
std::size_t SystemFolderEnd(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? slash : slash + 1;
}

void NoteProgramFolder(const std::string& folder) { NoteLiteralFolder(folder); }

std::string SystemCurrentFolder()
{
    char here[PATH_MAX];
    return getcwd(here, sizeof here) != nullptr ? std::string(here) : std::string();
}

char SystemFolderSeparator() { return '/'; }

bool SystemPathIsAbsolute(const std::string& path) { return !path.empty() && path.front() == '/'; }
