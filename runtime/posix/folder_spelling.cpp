// Folders as the file system spells them, and the case twins on the way to
// one: what a DOS name of a host folder is worked out from. Both walk the
// folder as every file operation does, and change nothing.
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "runtime/files.h"
#include "runtime/host.h"
#include "runtime/posix/identity.h"
#include "runtime/posix/name_lookup.h"

// Each component in its spelling on disk; a link stays the link it is, so
// that the name passes where the given one passed and every rule about who
// put the link there holds for it alike. A ".." goes up a component but
// after a link, where the kernel takes it from the link's target: there it
// stays.
static std::string SpellFolder(const Text& directory)
{
    // From the top: the text then names the folder whatever the current
    // directory is later.
    Text given = AbsoluteFolder(directory.substr(0, directory.find('\0')));
    if (given.empty()) return std::string();
    if (given.back() != '/' && given.back() != '\\') given += '/';
    ResolvedName failure;
    if (FolderNamed(given, failure) == nullptr) {
        LookupSucceeded(failure, IoDirection::Reading);
        return std::string();
    }
    const std::size_t literal = LiteralPartOf(given);
    std::string spelled = literal > 0 ? given.substr(0, literal) : std::string("/");
    std::vector<bool> linked;  // whether each component added is a link
    std::size_t at = literal;
    while (at < given.size()) {
        std::size_t end = given.find_first_of("/\\", at);
        if (end == std::string::npos) end = given.size();
        const std::string component = given.substr(at, end - at);
        at = end + 1;
        if (component.empty() || component == ".") continue;
        if (component == ".." && !linked.empty() && !linked.back()) {
            spelled.resize(spelled.rfind('/', spelled.size() - 2) + 1);
            linked.pop_back();
            continue;
        }
        if (component == ".." && linked.empty() && spelled == "/") continue;  // above the top is the top
        if (component == "..") {
            spelled += "../";
            linked.push_back(true);  // and what follows is found from there
            continue;
        }
        const ResolvedName found = ResolveNameFully(spelled + component);
        if (!LookupSucceeded(found, IoDirection::Reading)) return std::string();
        spelled += found.Exists ? found.Name : component;
        spelled += '/';
        linked.push_back(found.IsLink);
    }
    return spelled;
}

std::string FolderAsSpelled(const Text& directory)
{
    // A folder that a share's server replaced is walked again from the top.
    std::string spelled;
    OnceMoreIfStale([&] {
        spelled = SpellFolder(directory);
        return !spelled.empty();
    });
    return spelled;
}

static char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

static bool SameButForCase(const std::string& a, const char* b)
{
    std::size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i)
        if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
    return i == a.size() && b[i] == '\0' && a.compare(b) != 0;
}

// Another name in `parent` that spells `component` in another case; empty
// when there is none or the folder cannot be listed.
static std::string TwinIn(const std::string& parent, const std::string& component)
{
    ResolvedName failure;
    const FolderRef where = FolderNamed(parent, failure);
    if (where == nullptr) {
        IoResult();  // no folder, no twin: the walk that needs it tells why
        return std::string();
    }
    ActingAs owner(where->ActAs, where->ActAsGroup);
    if (!owner.Acting) {
        IoResult();
        return std::string();
    }
    const int handle = openat(where->Handle, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* items = handle >= 0 ? fdopendir(handle) : nullptr;
    if (items == nullptr) {
        if (handle >= 0) close(handle);
        return std::string();
    }
    std::string twin;
    while (const dirent* item = readdir(items)) {
        if (SameButForCase(component, item->d_name)) {
            twin = item->d_name;
            break;
        }
    }
    closedir(items);
    return twin;
}

std::string CaseTwinOnTheWay(const std::string& top, const std::string& folder)
{
    if (folder.compare(0, top.size(), top) != 0) return std::string();
    std::size_t at = top.size();
    while (at < folder.size()) {
        std::size_t end = folder.find('/', at);
        if (end == std::string::npos) end = folder.size();
        const std::string parent = folder.substr(0, at);
        const std::string component = folder.substr(at, end - at);
        const std::string twin = TwinIn(parent, component);
        if (!twin.empty()) return "\"" + component + "\" and \"" + twin + "\" in " + parent;
        at = end + 1;
    }
    return std::string();
}

bool HostNamesIgnoreCase() { return false; }
