// Who besides root could replace the program file that root runs: whoever
// owns or may write the file, or a folder on its way up to "/".
#include "runtime/deployment.h"

#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/xattr.h>
#endif
#include <unistd.h>
#include <vector>

#include "runtime/failure.h"
#include "runtime/host.h"

namespace {

struct Replacer {
    std::string Who;    // "user bbs", "group bbs", "any user"
    std::string Why;    // "it owns /opt/bbs/zorla/"
    std::string AsUser; // the owner, for the advice to run the program as that user
};

}  // namespace

// A name from the user or group database; empty when it has none (an id
// left behind by a removed account).
template <typename Record, typename Id, typename Lookup>
static std::string NameOf(Id id, Lookup lookup, char* Record::*field)
{
    std::vector<char> buffer(1024);
    for (;;) {
        Record record{};
        Record* found = nullptr;
        const int failure = lookup(id, &record, buffer.data(), buffer.size(), &found);
        if (failure == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (failure == 0 && found != nullptr && found->*field != nullptr) return found->*field;
        return std::string();
    }
}

#ifdef __linux__
// The access ACL's entries as the kernel keeps them: a version, then a tag,
// its permissions and its user or group for each.
constexpr unsigned AclUser = 0x02, AclGroupOwner = 0x04, AclGroup = 0x08, AclMask = 0x10, AclWrite = 0x02;

static unsigned Little(const unsigned char* bytes, int count)
{
    unsigned value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[i];
    return value;
}

// A user or group other than root's that an ACL entry of `path` lets write
// it, through the mask: the permission bits alone do not show them.
static bool AclReplacer(const std::string& path, const struct stat& entry, const std::string& shown, Replacer& replacer)
{
    unsigned char acl[4096];
    const ssize_t size = lgetxattr(path.c_str(), "system.posix_acl_access", acl, sizeof acl);
    if (size < 4) return false;
    bool maskLets = true;
    for (ssize_t at = 4; at + 8 <= size; at += 8)
        if (Little(acl + at, 2) == AclMask) maskLets = (Little(acl + at + 2, 2) & AclWrite) != 0;
    if (!maskLets) return false;
    for (ssize_t at = 4; at + 8 <= size; at += 8) {
        const unsigned tag = Little(acl + at, 2);
        if ((Little(acl + at + 2, 2) & AclWrite) == 0) continue;
        const unsigned id = tag == AclGroupOwner ? entry.st_gid : Little(acl + at + 4, 4);
        if (id == 0) continue;
        if (tag == AclUser) {
            const std::string name = NameOf<passwd>(static_cast<uid_t>(id), getpwuid_r, &passwd::pw_name);
            replacer = {"user " + (name.empty() ? std::to_string(id) : name), "an ACL entry lets it write " + shown,
                        name.empty() ? "'#" + std::to_string(id) + "'" : name};
            return true;
        }
        if (tag == AclGroup || tag == AclGroupOwner) {
            const std::string name = NameOf<group>(static_cast<gid_t>(id), getgrgid_r, &group::gr_name);
            replacer = {"group " + (name.empty() ? std::to_string(id) : name), "an ACL entry lets its members write " + shown, ""};
            return true;
        }
    }
    return false;
}
#else
static bool AclReplacer(const std::string&, const struct stat&, const std::string&, Replacer&) { return false; }
#endif

// Who other than root can replace what `entry` holds or names. `below` is
// the entry under a folder on the program's path: a sticky folder lets its
// writers remove or rename only their own entries, so a root-owned entry
// below one is safe from them.
static bool FindReplacer(const struct stat& entry, const struct stat* below, const std::string& path, const std::string& shown,
                         Replacer& replacer)
{
    if (entry.st_uid != 0) {
        const std::string name = NameOf<passwd>(entry.st_uid, getpwuid_r, &passwd::pw_name);
        const std::string number = std::to_string(entry.st_uid);
        // sudo takes a bare uid as "#uid", quoted so that the shell does not
        // take it for a comment.
        replacer = {"user " + (name.empty() ? number : name), "it owns " + shown, name.empty() ? "'#" + number + "'" : name};
        return true;
    }
    const bool stickyOverRoot = S_ISDIR(entry.st_mode) && (entry.st_mode & S_ISVTX) != 0 && below != nullptr &&
                                below->st_uid == 0;
    if (stickyOverRoot || S_ISLNK(entry.st_mode)) return false;
    if ((entry.st_mode & S_IWOTH) != 0) {
        replacer = {"any user", "anyone can write " + shown, ""};
        return true;
    }
    // Members of root's own group are trusted as root is.
    if ((entry.st_mode & S_IWGRP) != 0 && entry.st_gid != 0) {
        const std::string name = NameOf<group>(entry.st_gid, getgrgid_r, &group::gr_name);
        replacer = {"group " + (name.empty() ? std::to_string(entry.st_gid) : name), "its members can write " + shown, ""};
        return true;
    }
    return AclReplacer(path, entry, shown, replacer);
}

std::string ReplaceableProgramWarning(const std::string& programPath)
{
    if (programPath.empty() || programPath.front() != '/') return std::string();
    struct stat below{};
    if (lstat(programPath.c_str(), &below) != 0) return std::string();
    Replacer replacer;
    bool found = FindReplacer(below, nullptr, programPath, programPath, replacer);
    // The folders from the program's own up to "/", each shown with its slash.
    std::size_t slash = programPath.size();
    while (!found && slash != 0) {
        slash = programPath.rfind('/', slash - 1);
        struct stat folder{};
        const std::string path = slash == 0 ? "/" : programPath.substr(0, slash);
        if (lstat(path.c_str(), &folder) != 0) return std::string();
        found = FindReplacer(folder, &below, path, programPath.substr(0, slash + 1), replacer);
        below = folder;
    }
    if (!found) return std::string();
    const std::size_t last = programPath.rfind('/');
    const std::string programFolder = last == 0 ? "/" : programPath.substr(0, last);
    std::string line = "zorlacfg.exe: warning: " + programPath + " can be replaced by " + replacer.Who + " (" +
                       replacer.Why + "); run as root only a copy kept where only root can write (e.g. a root-owned " +
                       programFolder + ", mode 755), or run the program as the BBS user";
    if (!replacer.AsUser.empty()) line += " (sudo -u " + replacer.AsUser + " " + programPath + ")";
    return line;
}

std::string UnsafeDeploymentWarning()
{
    if (geteuid() != 0) return std::string();
    const std::string path = ProgramPath();
    if (path.empty()) {
        // The program's start finds that out again and says so in its own way.
        IoResult();
        return std::string();
    }
    const std::string warning = ReplaceableProgramWarning(path);
    if (!warning.empty()) return warning;
    // The path as the SysOp gave it may pass through a link (a link of the
    // BBS user's to the program's folder) or folders that the file's own
    // path does not: whoever can change those chooses what root starts.
    const std::string given = ProgramNameGiven();
    if (given.find('/') == std::string::npos) return std::string();
    std::string whole = given.front() == '/' ? given : CurrentFolder() + "/" + given;
    if (whole.empty() || whole.front() != '/') {
        IoResult();
        return std::string();
    }
    return whole == path ? std::string() : ReplaceableProgramWarning(whole);
}
