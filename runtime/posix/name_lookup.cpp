// The walk of DOS names through open directory descriptors: components found
// without regard to case, links followed only when root or this user made
// them, and the folders found kept open for the rest of the action.
#include "runtime/posix/name_lookup.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <string>
#include <vector>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/failure.h"
#include "runtime/file_action.h"
#include "runtime/host.h"

#if defined(O_PATH)
constexpr int SearchOnly = O_PATH;
#elif defined(O_SEARCH)
constexpr int SearchOnly = O_SEARCH;
#else
constexpr int SearchOnly = 0;
#endif

// Links followed in one walk before it counts as a loop, as the kernel does.
constexpr int LinkBudget = 40;
// More folders than one action ever uses: the cache is never a leak.
constexpr std::size_t KnownFoldersLimit = 64;

Folder::~Folder()
{
    if (Handle >= 0) close(Handle);
}

// Folders already walked, by the directory text that named them.
static std::map<std::string, FolderRef> KnownFolders;
static bool KeepingFolders = false;

// What a listing of one directory found: every name there, each ended by a
// NUL, in one buffer (a folder of thousands of files costs no string each).
// Kept for the rest of an action with the directory's change times when it
// was made: a folder that somebody else has changed since is listed again,
// so a name made meanwhile is still found.
struct Listing {
    std::string Names;
    timespec Modified{};
    timespec Changed{};
};
static std::map<std::pair<dev_t, ino_t>, Listing> KnownListings;
static long long ListingsRead = 0;

long long FolderListingsRead() { return ListingsRead; }

void KeepFolders()
{
    KnownFolders.clear();
    KnownListings.clear();
    KeepingFolders = true;
}

void ForgetFolders()
{
    KeepingFolders = false;
    KnownFolders.clear();
    KnownListings.clear();
}

static char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

static std::string UpperName(const std::string& name)
{
    std::string upper = name;
    std::transform(upper.begin(), upper.end(), upper.begin(), UpperAscii);
    return upper;
}

// A link is followed only when root or the user the program runs as made it:
// anybody else who can write a folder on the way could aim it anywhere.
static bool TrustedLink(uid_t owner) { return owner == 0 || owner == geteuid(); }

static FolderRef OpenFolderAt(int at, const char* name, std::string path, int& error)
{
    int handle = openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    bool listable = true;
    if (handle < 0 && errno == EACCES && SearchOnly != 0) {
        // A folder that may be searched but not listed: names are then found
        // only as spelled.
        handle = openat(at, name, SearchOnly | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        listable = false;
    }
    if (handle < 0) {
        error = errno;
        return nullptr;
    }
    struct stat info{};
    if (fstat(handle, &info) != 0) {
        error = errno;
        close(handle);
        return nullptr;
    }
    auto folder = std::make_shared<Folder>();
    folder->Handle = handle;
    folder->Listable = listable;
    folder->Owner = info.st_uid;
    folder->Group = info.st_gid;
    folder->Device = info.st_dev;
    folder->Inode = info.st_ino;
    folder->Path = std::move(path);
    return folder;
}

struct Entry {
    std::string Name;
    bool Exists = false;
    struct stat Info{};
};

static bool StatEntry(const Folder& where, const std::string& name, Entry& entry, int& error)
{
    if (fstatat(where.Handle, name.c_str(), &entry.Info, AT_SYMLINK_NOFOLLOW) == 0) {
        entry.Name = name;
        entry.Exists = true;
        return true;
    }
    if (errno != ENOENT) {
        error = errno;
        return false;
    }
    return true;
}

static bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

static void AddSpelling(Listing& listing, const char* name)
{
    listing.Names += name;
    listing.Names += '\0';
}

// Of the names that spell `upper` in some case, the first in byte order;
// empty when there is none.
static std::string FirstSpelling(const Listing& listing, const std::string& upper)
{
    std::string best;
    for (std::size_t at = 0; at < listing.Names.size();) {
        const char* name = listing.Names.data() + at;
        const std::size_t length = std::strlen(name);
        if (length == upper.size() && (best.empty() || best.compare(0, std::string::npos, name, length) > 0)) {
            std::size_t i = 0;
            while (i < length && UpperAscii(name[i]) == upper[i]) ++i;
            if (i == length) best.assign(name, length);
        }
        at += length + 1;
    }
    return best;
}

static void RemoveSpelling(Listing& listing, const std::string& name)
{
    for (std::size_t at = 0; at < listing.Names.size();) {
        const std::size_t length = std::strlen(listing.Names.data() + at);
        if (listing.Names.compare(at, length, name) == 0) {
            listing.Names.erase(at, length + 1);
            return;
        }
        at += length + 1;
    }
}

static bool ReadListing(const Folder& where, Listing& listing, int& error)
{
    // The times of a listing kept are taken before the names: a change made
    // while the folder is read leaves it out of date, never taken for current.
    struct stat info{};
    if (KeepingFolders && fstat(where.Handle, &info) != 0) {
        error = errno;
        return false;
    }
    listing.Modified = info.st_mtim;
    listing.Changed = info.st_ctim;
    ++ListingsRead;
    const int listingHandle = openat(where.Handle, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* items = listingHandle >= 0 ? fdopendir(listingHandle) : nullptr;
    if (items == nullptr) {
        error = errno;
        if (listingHandle >= 0) close(listingHandle);
        return false;
    }
    for (;;) {
        errno = 0;
        const dirent* item = readdir(items);
        if (item == nullptr) {
            if (errno != 0) error = errno;
            break;
        }
        AddSpelling(listing, item->d_name);
    }
    closedir(items);
    return error == 0;
}

// The kept listing of `where` when it still shows the folder as it is; else
// null, and a failure to tell is left in `error`.
static Listing* CurrentListing(const Folder& where, int& error)
{
    const auto known = KnownListings.find({where.Device, where.Inode});
    if (known == KnownListings.end()) return nullptr;
    struct stat info{};
    if (fstat(where.Handle, &info) != 0) {
        error = errno;
        return nullptr;
    }
    if (SameTime(info.st_mtim, known->second.Modified) && SameTime(info.st_ctim, known->second.Changed))
        return &known->second;
    KnownListings.erase(known);
    return nullptr;
}

// The listing of `where`: within an action the kept one while it holds, else
// read now (and kept, in an action).
static const Listing* ListingOf(const Folder& where, Listing& scratch, int& error)
{
    if (!KeepingFolders) return ReadListing(where, scratch, error) ? &scratch : nullptr;
    if (const Listing* kept = CurrentListing(where, error)) return kept;
    if (error != 0) return nullptr;
    Listing fresh;
    if (!ReadListing(where, fresh, error)) return nullptr;
    if (KnownListings.size() >= KnownFoldersLimit) KnownListings.clear();
    return &(KnownListings[{where.Device, where.Inode}] = std::move(fresh));
}

bool FolderListingHolds(const Folder& where)
{
    int error = 0;
    const bool holds = CurrentListing(where, error) != nullptr;
    if (error != 0) {
        errno = error;
        SetIoErrorFromErrno(IoDirection::Writing);
    }
    return holds;
}

void ForgetFolderListing(const Folder& where) { KnownListings.erase({where.Device, where.Inode}); }

// After a change of the program's own: the listing kept follows it, and its
// times become the folder's new ones, when it held right before the change.
static Listing* ListingAfterChange(const Folder& where, bool listingHeld)
{
    const auto known = KnownListings.find({where.Device, where.Inode});
    if (known == KnownListings.end()) return nullptr;
    struct stat info{};
    if (!listingHeld) {
        KnownListings.erase(known);
        return nullptr;
    }
    if (fstat(where.Handle, &info) != 0) {
        SetIoErrorFromErrno(IoDirection::Writing);
        KnownListings.erase(known);
        return nullptr;
    }
    known->second.Modified = info.st_mtim;
    known->second.Changed = info.st_ctim;
    return &known->second;
}

void NoteNameMade(const Folder& where, const std::string& name, bool listingHeld)
{
    if (Listing* listing = ListingAfterChange(where, listingHeld)) AddSpelling(*listing, name.c_str());
}

void NoteNameGone(const Folder& where, const std::string& name, bool listingHeld)
{
    if (Listing* listing = ListingAfterChange(where, listingHeld)) RemoveSpelling(*listing, name);
}

// The entry of `where` that `component` names without regard to case. Of
// several, the one in upper case if there is one, else the first in byte
// order: every spelling of a name finds the same file. A component that
// matches nothing keeps the spelling given. The upper-case spelling comes
// first in byte order, so a name found in it needs no listing; any other is
// looked up in the folder's listing, read once in an action.
static bool FindEntry(const Folder& where, const std::string& component, Entry& entry, int& error)
{
    entry = Entry{};
    entry.Name = component;
    const std::string upper = UpperName(component);
    if (!StatEntry(where, upper, entry, error)) return false;
    if (entry.Exists) return true;
    if (!where.Listable) {
        entry.Name = component;
        return upper == component || StatEntry(where, component, entry, error);
    }
    Listing scratch;
    const Listing* listing = ListingOf(where, scratch, error);
    if (listing == nullptr) return false;
    const std::string first = FirstSpelling(*listing, upper);
    if (first.empty()) return true;
    return StatEntry(where, first, entry, error);
}

static bool ReadLinkAt(const Folder& where, const std::string& name, std::string& target, int& error)
{
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t length = readlinkat(where.Handle, name.c_str(), buffer.data(), buffer.size());
        if (length < 0) {
            error = errno;
            return false;
        }
        if (static_cast<std::size_t>(length) < buffer.size()) {
            target.assign(buffer.data(), static_cast<std::size_t>(length));
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}

struct Walk {
    FolderRef At;
    int Error = 0;
    bool ParentMissing = false;
    bool UntrustedLink = false;
    int LinksLeft = LinkBudget;
};

static FolderRef RootFolder(int& error) { return OpenFolderAt(AT_FDCWD, "/", "/", error); }

static bool WalkPath(Walk& walk, const std::string& path);

// Where a link stored in `walk.At` under `entry` leads: `leaf` gets the
// last component of its target, and `walk.At` the folder that holds it.
static bool EnterLink(Walk& walk, const Entry& entry, std::string& leaf)
{
    if (!TrustedLink(entry.Info.st_uid)) {
        walk.Error = EACCES;
        walk.UntrustedLink = true;
        return false;
    }
    if (--walk.LinksLeft < 0) {
        walk.Error = ELOOP;
        return false;
    }
    std::string target;
    if (!ReadLinkAt(*walk.At, entry.Name, target, walk.Error)) return false;
    const std::size_t slash = target.rfind('/');
    leaf = slash == std::string::npos ? target : target.substr(slash + 1);
    if (slash == std::string::npos) return true;
    return WalkPath(walk, target.substr(0, slash + 1));
}

// Enters one folder of a walk: a folder, or a link to one.
static bool StepInto(Walk& walk, const std::string& component)
{
    if (component.empty() || component == ".") return true;
    if (component == "..") {
        FolderRef parent = OpenFolderAt(walk.At->Handle, "..", walk.At->Path + "../", walk.Error);
        if (parent == nullptr) return false;
        walk.At = std::move(parent);
        return true;
    }
    Entry entry;
    if (!FindEntry(*walk.At, component, entry, walk.Error)) return false;
    if (!entry.Exists) {
        walk.Error = ENOENT;
        walk.ParentMissing = true;
        return false;
    }
    if (S_ISLNK(entry.Info.st_mode)) {
        std::string leaf;
        return EnterLink(walk, entry, leaf) && StepInto(walk, leaf);
    }
    if (!S_ISDIR(entry.Info.st_mode)) {
        walk.Error = ENOTDIR;
        walk.ParentMissing = true;
        return false;
    }
    // O_NOFOLLOW: a folder swapped for a link since it was looked at is refused.
    FolderRef next = OpenFolderAt(walk.At->Handle, entry.Name.c_str(), walk.At->Path + entry.Name + "/", walk.Error);
    if (next == nullptr) return false;
    walk.At = std::move(next);
    return true;
}

static bool WalkPath(Walk& walk, const std::string& path)
{
    if (!path.empty() && path.front() == '/') {
        walk.At = RootFolder(walk.Error);
        if (walk.At == nullptr) return false;
    }
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (!StepInto(walk, path.substr(start, end - start))) return false;
        start = end + 1;
    }
    return true;
}

// The folder that a directory text names, walked once per action.
static FolderRef FolderFor(const std::string& directory, Walk& walk)
{
    const bool absolute = !directory.empty() && directory.front() == '/';
    const std::string& base = absolute ? std::string() : CurrentDirectoryPrefix();
    const std::string key = base + '\n' + directory;
    if (auto known = KnownFolders.find(key); known != KnownFolders.end()) return known->second;
    if (!absolute) {
        if (base.empty()) {
            walk.At = OpenFolderAt(AT_FDCWD, ".", "./", walk.Error);
            if (walk.At == nullptr) return nullptr;
        } else if (!WalkPath(walk, base)) {
            return nullptr;
        }
    }
    if (!WalkPath(walk, directory)) return nullptr;
    if (!KeepingFolders) return walk.At;
    if (KnownFolders.size() >= KnownFoldersLimit) KnownFolders.clear();
    KnownFolders.emplace(key, walk.At);
    return walk.At;
}

// What a walk that stopped short tells of why.
static ResolvedName WalkFailure(const Walk& walk)
{
    ResolvedName failed;
    failed.Error = walk.Error;
    failed.ParentMissing = walk.ParentMissing;
    failed.UntrustedLink = walk.UntrustedLink;
    return failed;
}

static void Describe(ResolvedName& resolved, const Entry& entry)
{
    resolved.Name = entry.Name;
    resolved.Exists = entry.Exists;
    resolved.IsLink = entry.Exists && S_ISLNK(entry.Info.st_mode);
    resolved.Mode = entry.Exists ? entry.Info.st_mode : 0;
}

ResolvedName ResolveNameFully(const Text& name)
{
    // DOS takes a name up to its first NUL, as a zero-terminated string.
    std::string given = name.substr(0, name.find('\0'));
    std::replace(given.begin(), given.end(), '\\', '/');
    const std::size_t slash = given.rfind('/');
    const std::string directory = slash == std::string::npos ? std::string() : given.substr(0, slash + 1);
    const std::string leaf = slash == std::string::npos ? given : given.substr(slash + 1);

    Walk walk;
    FolderRef where = FolderFor(directory, walk);
    if (where == nullptr) return WalkFailure(walk);
    ResolvedName resolved;
    Entry entry;
    if (!FindEntry(*where, leaf, entry, resolved.Error)) return resolved;
    resolved.Where = std::move(where);
    Describe(resolved, entry);
    return resolved;
}

ResolvedName ResolveInFolder(const FolderRef& where, const std::string& name)
{
    ResolvedName resolved;
    Entry entry;
    if (!FindEntry(*where, name, entry, resolved.Error)) return resolved;
    resolved.Where = where;
    Describe(resolved, entry);
    return resolved;
}

ResolvedName FollowLinks(const ResolvedName& resolved)
{
    if (resolved.Where == nullptr || !resolved.IsLink) return resolved;
    Walk walk;
    walk.At = resolved.Where;
    Entry entry;
    if (!StatEntry(*walk.At, resolved.Name, entry, walk.Error)) entry.Exists = false;
    while (entry.Exists && S_ISLNK(entry.Info.st_mode)) {
        std::string leaf;
        if (!EnterLink(walk, entry, leaf) || !FindEntry(*walk.At, leaf, entry, walk.Error)) return WalkFailure(walk);
    }
    if (walk.Error != 0) return WalkFailure(walk);
    ResolvedName followed;
    followed.Where = walk.At;
    Describe(followed, entry);
    return followed;
}

bool LookupSucceeded(const ResolvedName& resolved, IoDirection direction)
{
    if (resolved.Error == 0 && resolved.Where != nullptr) return true;
    const int error = resolved.Error != 0 ? resolved.Error : ENOENT;
    FailFileAction(DosErrorFor(error, direction, resolved.ParentMissing),
                   resolved.UntrustedLink ? "the way to it leads through a link that neither root nor this user made"
                                          : std::strerror(error));
    return false;
}

std::string DescribeName(const ResolvedName& resolved)
{
    return resolved.Where != nullptr ? resolved.Where->Path + resolved.Name : resolved.Name;
}

void FlushFolder(const Folder& where)
{
    if (!where.Listable) return;  // a folder opened only for searching cannot be flushed
    // Some file systems cannot flush a directory; the rename is then as safe as they allow.
    if (fsync(where.Handle) != 0 && errno != EINVAL && errno != ENOTSUP) SetIoErrorFromErrno(IoDirection::Writing);
}

bool LockFolder(const Folder& where)
{
    if (!where.Listable) return true;  // nothing to lock with; the rest still holds
    while (flock(where.Handle, LOCK_EX) != 0) {
        if (errno != EINTR) {
            SetIoErrorFromErrno(IoDirection::Writing);
            return false;
        }
        NoticeBreakAndSignals();  // Ctrl-Break or a hang-up ends the wait
    }
    return true;
}

void UnlockFolder(const Folder& where)
{
    if (where.Listable) flock(where.Handle, LOCK_UN);
}
