// Network shares told from local disks by statfs and the mount table, and
// the plain words for what each kind cannot promise to several nodes.
#include "runtime/posix/shares.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include "runtime/clock.h"
#include "runtime/dos_errors.h"
#include <map>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace {

struct Magic {
    unsigned long Number;
    const char* Kind;
};

// The statfs magic numbers of file systems that other machines may share.
constexpr Magic NetworkMagics[] = {
    {0x6969, "NFS"},           {0x517B, "SMB/CIFS"},  {0xFF534D42, "SMB/CIFS"}, {0xFE534D42, "SMB/CIFS"},
    {0x65735546, "FUSE"},      {0x01021997, "9p"},    {0x5346414F, "AFS"},      {0x00C36400, "Ceph"},
    {0x73757245, "Coda"},      {0x564C, "NCP"},       {0x7461636F, "OCFS2"},    {0x01161970, "GFS2"},
    {0x0BD00BD0, "Lustre"},    {0x13661366, "OrangeFS"}, {0x786F4256, "VirtualBox shared folder"},
};

bool TakenForShares = false;
bool TakenWithLocks = false;

// The pieces of `text` between the `separator`s (or, with ' ', between runs
// of blanks), in order; empty pieces are kept for ','.
std::vector<std::string> Pieces(const std::string& text, char separator)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        if (separator == ' ') {
            start = text.find_first_not_of(" \t", start);
            if (start == std::string::npos) return pieces;
        }
        const std::size_t end = separator == ' ' ? text.find_first_of(" \t", start) : text.find(separator, start);
        pieces.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return pieces;
        start = end + 1;
    }
}

bool IsOption(const std::string& option, const std::string& name)
{
    return option == name || option.rfind(name + "=", 0) == 0;
}

bool HasOption(const std::string& options, const std::string& name)
{
    for (const std::string& option : Pieces(options, ','))
        if (IsOption(option, name)) return true;
    return false;
}

// The options of `options` that tell something about several nodes.
std::string TellingOptions(const std::string& options)
{
    std::string telling;
    const std::vector<std::string> given = Pieces(options, ',');
    for (const char* name : {"nolock", "local_lock", "nobrl", "actimeo", "cache", "noac", "lookupcache"})
        for (const std::string& option : given)
            if (IsOption(option, name)) telling += (telling.empty() ? "" : ",") + option;
    return telling;
}

// The whole text of a file that stat cannot size (a /proc table); empty
// when it cannot be read.
std::string WholeProcFile(const char* path)
{
    std::string text;
    const int handle = open(path, O_RDONLY | O_CLOEXEC);
    if (handle < 0) return text;
    char buffer[8192];
    for (;;) {
        const ssize_t count = read(handle, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        text.append(buffer, static_cast<std::size_t>(count));
    }
    close(handle);
    return text;
}

}  // namespace

bool LengthFromServer(int handle, long long& length)
{
#if defined(STATX_SIZE) && defined(AT_STATX_FORCE_SYNC)
    struct statx now{};
    if (statx(handle, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_SIZE, &now) != 0) return false;
    length = static_cast<long long>(now.stx_size);
#else
    struct stat now{};
    if (fstat(handle, &now) != 0) return false;
    length = now.st_size;
#endif
    posix_fadvise(handle, 0, 0, POSIX_FADV_DONTNEED);  // a hint: where it is not taken, the length above still is
    return true;
}

bool WaitOutShareRefusal(int handle, int error, int& waited)
{
    constexpr int Budget = 5000;
    if (error != EACCES && error != EAGAIN) return false;
    struct stat info{};
    const bool share = waited < Budget && fstat(handle, &info) == 0 && ShareOfFolder(handle, info.st_dev).Network;
    errno = error;  // the refusal is what a caller that gives up reports
    if (!share) return false;
    // 50 ms, then doubling up to a second: a node's write is over soon.
    const int step = std::min(1000, std::max(50, waited));
    WaitMilliseconds(step);
    waited += step;
    return true;
}

void TakeFoldersForShares(bool shares, bool locksWork)
{
    TakenForShares = shares;
    TakenWithLocks = locksWork;
}

ShareFacts ClassifyShare(unsigned long magic, const std::string& mountType, const std::string& mountOptions)
{
    ShareFacts facts;
    for (const Magic& known : NetworkMagics)
        if ((magic & 0xFFFFFFFFul) == known.Number) {
            facts.Network = true;
            facts.Kind = known.Kind;
        }
    if (mountType.rfind("nfs", 0) == 0) {
        facts.Network = true;
        facts.Kind = "NFS";
    } else if (mountType == "cifs" || mountType == "smb3" || mountType == "smbfs") {
        facts.Network = true;
        facts.Kind = "SMB/CIFS";
    }
    if (facts.Kind == "FUSE") {
        // A FUSE file system of this machine's own (a local overlay, say)
        // shares nothing unless its subtype is a network one.
        const std::string subtype = mountType.rfind("fuse.", 0) == 0 ? mountType.substr(5) : std::string();
        facts.Kind = subtype.empty() ? "FUSE" : "FUSE (" + subtype + ")";
    }
    // FUSE names who mounted it; a FUSE server of a user's may report any
    // owner at all (root's, for a link to a file of root's).
    if (mountType.rfind("fuse", 0) == 0) {
        for (const std::string& option : Pieces(mountOptions, ',')) {
            if (option.rfind("user_id=", 0) != 0) continue;
            const std::string number = option.substr(8);
            // Root's own mount is judged by what stat says, as any folder.
            if (!number.empty() && number.find_first_not_of("0123456789") == std::string::npos && number.size() < 11 &&
                std::stoll(number) != 0)
                facts.MountedBy = std::stoll(number);
        }
    }
    facts.Options = TellingOptions(mountOptions);
    facts.LocksLocal = HasOption(mountOptions, "nolock") || HasOption(mountOptions, "local_lock")
                       || HasOption(mountOptions, "nobrl") || facts.Kind.rfind("FUSE", 0) == 0;
    return facts;
}

bool FindMount(const std::string& table, unsigned major, unsigned minor, std::string& type, std::string& options)
{
    const std::string device = std::to_string(major) + ":" + std::to_string(minor);
    for (const std::string& line : Pieces(table, '\n')) {
        const std::vector<std::string> words = Pieces(line, ' ');
        if (words.size() < 3 || words[2] != device) continue;
        // After the optional fields and their " - ": type, source, the
        // super block's options; the mount's own are the sixth field.
        std::size_t dash = 6;
        while (dash < words.size() && words[dash] != "-") ++dash;
        if (dash + 1 >= words.size()) return false;
        type = words[dash + 1];
        options = words[5];
        if (dash + 3 < words.size()) options += "," + words[dash + 3];
        return true;
    }
    return false;
}

const ShareFacts& ShareOfFolder(int handle, dev_t device)
{
    static std::map<dev_t, ShareFacts> known;
    static ShareFacts taken;
    if (TakenForShares) {
        taken.Network = true;
        taken.Kind = "a share (as a test takes it)";
        taken.LocksLocal = !TakenWithLocks;
        return taken;
    }
    if (const auto found = known.find(device); found != known.end()) return found->second;
    struct statfs info{};
    std::string type;
    std::string options;
    FindMount(WholeProcFile("/proc/self/mountinfo"), major(device), minor(device), type, options);
    unsigned long magic = 0;
    if (fstatfs(handle, &info) == 0) magic = static_cast<unsigned long>(info.f_type);
    else SetIoErrorFromErrno(IoDirection::Writing);  // a folder that cannot say what it is on is not to be written
    if (known.size() > 32) known.clear();
    return known.emplace(device, ClassifyShare(magic, type, options)).first->second;
}

std::string ShareNotice(const ShareFacts& share, const std::string& folder)
{
    std::string cannot;
    if (share.Kind == "NFS")
        cannot = "appends from other machines can overwrite each other, a replaced file lingers for nodes that hold it open";
    else if (share.Kind == "SMB/CIFS")
        cannot = "a file another node holds open cannot be replaced, names are case-blind";
    else
        cannot = "appends and replacements are only as safe as the share makes them";
    if (share.LocksLocal) cannot += ", locks exclude only this machine (a lock file keeps other copies out)";
    return folder + " is on " + share.Kind + (share.Options.empty() ? "" : " (" + share.Options + ")") + ": " + cannot;
}
