// The walk of DOS names through open directory descriptors, as systemd's
// chase() walks a path: one component at a time from an open folder, each
// found without regard to case (spellings.cpp), each folder worked on as
// whom the program acts as there (whom_to_act_as.cpp), links followed only
// where nobody but root or whom the program acts as could have put them.
// The folders found are kept by the directory text that named them for the
// rest of an action, whose ends this file marks for the listings and locks
// below it too. Called through path_walk.h by the opens in files.cpp and
// text_files.cpp, folder_spelling.cpp and program_path.cpp; it calls the
// spellings, whom to act as and the folder locks, and none of them calls
// back.
#include "runtime/posix/path_walk.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/file_action.h"
#include "runtime/posix/shares.h"
#include "runtime/host.h"
#include "runtime/posix/folder_locks.h"
#include "runtime/posix/identity.h"
#include "runtime/posix/spellings.h"
#include "runtime/posix/whom_to_act_as.h"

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

// ---------------------------------------------------------------------------
// The folders an action keeps. Between KeepFolders and ForgetFolders each
// directory text is walked once and its folder kept open, with its listing
// and its lock: a folder checked (LORD.EXE found) is the folder written. The
// listings and locks are dropped and given back from here, and the mark that
// an action is under way (folder.cpp) set here, so that the parts below
// never ask the walk.
// ---------------------------------------------------------------------------

// Folders already walked, by the directory text that named them.
static std::map<std::string, FolderRef> KnownFolders;

static void ForgetKnownFolders() { KnownFolders.clear(); }

void ForgetKeptWalks()
{
    ForgetKnownFolders();
    ForgetListings();
}

void KeepFolders()
{
    ReleaseHeldLocks();
    ForgetKeptWalks();
    WhenAFolderGoesStale(ForgetKnownFolders);
    NoteFoldersKept(true);
}

void ForgetFolders()
{
    ReleaseHeldLocks();
    NoteFoldersKept(false);
    ForgetKeptWalks();
}


// ---------------------------------------------------------------------------
// The trust rules for links. A link may lead anywhere, so the walk follows
// one only where nobody but root, the user the program runs as, or whom it
// acts as in that folder could have put it; at any other the walk stops,
// told as a link that somebody else could have put there.
// ---------------------------------------------------------------------------

// Whether anybody but root, the user the program runs as, and whom it acts
// as in `where` could add or replace names there.
static bool OnlyTrustedMayChange(const Folder& where)
{
    const bool trustedOwner = where.Owner == 0 || where.Owner == RunningUser() || where.Owner == where.ActAs;
    return trustedOwner && (where.Mode & (S_IWGRP | S_IWOTH)) == 0;
}

// A link is followed only when nobody but root, the user the program runs
// as, or whom it acts as there could have put it where it stands: who owns
// the link says who made it, not who moved it in, so the folder that holds
// it must be one that nobody else may change.
static bool TrustedLink(const struct stat& link, const Folder& where)
{
    // On a user's mount, who owns a link is that user's server's word: a
    // link there is trusted only when that user is root or the runner.
    if (where.MountedBy >= 0) return static_cast<uid_t>(where.MountedBy) == RunningUser();
    const bool trustedOwner = link.st_uid == 0 || link.st_uid == RunningUser() || link.st_uid == where.ActAs;
    return trustedOwner && OnlyTrustedMayChange(where);
}

// ---------------------------------------------------------------------------
// The walk: one component at a time from an open folder.
// ---------------------------------------------------------------------------

static FolderRef OpenFolderAt(int at, const char* name, const Walker& walker, int& error)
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
    // Below a mount that a user made, every owner stat reports is that
    // user's server's word: all of it is that user's.
    const ShareFacts& share = ShareOfFolder(handle, info.st_dev);
    if (PendingIoError() != 0) {
        error = EIO;
        close(handle);
        return nullptr;
    }
    if (share.MountedBy >= 0) info.st_uid = static_cast<uid_t>(share.MountedBy);
    auto folder = std::make_shared<Folder>();
    folder->MountedBy = share.MountedBy;
    folder->Handle = handle;
    folder->Listable = listable;
    folder->Owner = info.st_uid;
    folder->Group = info.st_gid;
    folder->Mode = info.st_mode;
    folder->Device = info.st_dev;
    folder->Inode = info.st_ino;
    TakeIdentity(*folder, walker, info);
    return folder;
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
    Walker Who;
    std::string Path;  // where the walk stands, for messages: grows and shrinks with it
    int Error = 0;
    bool ParentMissing = false;
    bool UntrustedLink = false;
    std::string Refused;
    int LinksLeft = LinkBudget;
};

static bool StartAtRoot(Walk& walk)
{
    walk.At = OpenFolderAt(AT_FDCWD, "/", walk.Who, walk.Error);
    walk.Path = "/";
    return walk.At != nullptr;
}

// The path of the folder above: the last component goes, unless there is
// none to take (the root, or a path of "..").
static void PathUp(std::string& path)
{
    if (path == "/") return;
    const std::size_t last = path.size() >= 2 ? path.rfind('/', path.size() - 2) : std::string::npos;
    const std::string_view component = std::string_view(path).substr(last == std::string::npos ? 0 : last + 1);
    if (path.empty() || component == "../" || component == "./") {
        path += "../";
        return;
    }
    path.resize(last == std::string::npos ? 0 : last + 1);
}

static bool WalkPath(Walk& walk, std::string_view path);

// Where a link stored in `walk.At` under `entry` leads: `leaf` gets the
// last component of its target, and `walk.At` the folder that holds it.
static bool EnterLink(Walk& walk, const Entry& entry, std::string& leaf)
{
    if (!TrustedLink(entry.Info, *walk.At)) {
        walk.Error = EACCES;
        walk.UntrustedLink = true;
        return false;
    }
    if (--walk.LinksLeft < 0) {
        walk.Error = ELOOP;
        return false;
    }
    walk.Who = WalkerPastLink(walk.Who, *walk.At);
    std::string target;
    if (!ReadLinkAt(*walk.At, entry.Name, target, walk.Error)) return false;
    const std::size_t slash = target.rfind('/');
    leaf = slash == std::string::npos ? target : target.substr(slash + 1);
    if (slash == std::string::npos) return true;
    return WalkPath(walk, std::string_view(target).substr(0, slash + 1));
}

// Enters one folder of a walk: a folder, or a link to one.
static bool StepInto(Walk& walk, std::string_view component)
{
    // A walk of a path of any length can be stopped.
    NoticeBreakAndSignals();
    ActingAs walker(walk.Who.User, walk.Who.Group);
    if (!walker.Acting) {
        walk.Error = EACCES;
        return false;
    }
    if (component.empty() || component == ".") return true;
    if (component == "..") {
        FolderRef parent = OpenFolderAt(walk.At->Handle, "..", walk.Who, walk.Error);
        if (parent == nullptr) return false;
        walk.At = std::move(parent);
        PathUp(walk.Path);
        return true;
    }
    Entry entry;
    if (!FindEntry(*walk.At, std::string(component), entry, walk.Error)) return false;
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
    // Rights only narrow along a walk: past a folder of another user's, the
    // walk runs as that user, and a folder of yet another user found there
    // is refused; else whoever may rename folders in the first would choose
    // whom the program becomes.
    walk.Who = WalkerPastFolder(walk.Who, *walk.At);
    if (const std::string refusal = ThirdUsersFolder(walk.Who, entry.Info); !refusal.empty()) {
        walk.Error = EACCES;
        walk.Refused = refusal + " in " + walk.Path;
        return false;
    }
    // O_NOFOLLOW: a folder swapped for a link since it was looked at is refused.
    FolderRef next = OpenFolderAt(walk.At->Handle, entry.Name.c_str(), walk.Who, walk.Error);
    if (next == nullptr) return false;
    walk.At = std::move(next);
    walk.Path += entry.Name;
    walk.Path += '/';
    return true;
}

static bool WalkPath(Walk& walk, std::string_view path)
{
    if (!path.empty() && path.front() == '/' && !StartAtRoot(walk)) return false;
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (!StepInto(walk, path.substr(start, end - start))) return false;
        start = end + 1;
    }
    return true;
}

// The folder where a walk ended, with the path it took there for messages.
static FolderRef Arrived(Walk& walk)
{
    if (walk.At->Path.empty()) walk.At->Path = walk.Path;
    return walk.At;
}

// The folder that a directory text names, walked once per action.
static FolderRef FolderFor(const std::string& directory, Walk& walk)
{
    const bool absolute = !directory.empty() && directory.front() == '/';
    const std::string& base = absolute ? std::string() : CurrentDirectoryPrefix();
    const std::string key = std::to_string(walk.Who.User) + '\n' + base + '\n' + directory;
    if (auto known = KnownFolders.find(key); known != KnownFolders.end()) return known->second;
    if (!absolute) {
        if (base.empty()) {
            walk.At = OpenFolderAt(AT_FDCWD, ".", walk.Who, walk.Error);
            walk.Path = "./";
            if (walk.At == nullptr) return nullptr;
        } else if (!WalkPath(walk, base)) {
            return nullptr;
        }
    }
    if (!WalkPath(walk, directory)) return nullptr;
    Arrived(walk);
    if (!KeepsFolders()) return walk.At;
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
    failed.Refused = walk.Refused;
    return failed;
}

static void Describe(ResolvedName& resolved, const Entry& entry)
{
    resolved.Name = entry.Name;
    resolved.Exists = entry.Exists;
    resolved.IsLink = entry.Exists && S_ISLNK(entry.Info.st_mode);
    resolved.Mode = entry.Exists ? entry.Info.st_mode : 0;
}

// A DOS name split into the directory to walk and its last component: '\'
// and '/' both separate, but for the program's own folder, which is taken
// as the system spells it.
static void SplitName(const std::string& given, std::string& directory, std::string& leaf)
{
    const std::size_t slash = given.rfind('/');
    directory = slash == std::string::npos ? std::string() : given.substr(0, slash + 1);
    leaf = slash == std::string::npos ? given : given.substr(slash + 1);
}

// The folder that holds the last component of `name` (given in `leaf`),
// walked as whom the name calls for; null with `walk` telling why.
static FolderRef WalkToFolderOf(const Text& name, Walk& walk, std::string& leaf)
{
    const std::string given = NameAsWalked(name);
    std::string directory;
    SplitName(given, directory, leaf);
    walk.Who = WalkerFor(given);
    ActingAs walker(walk.Who.User, walk.Who.Group);
    if (!walker.Acting) {
        walk.Error = EACCES;
        return nullptr;
    }
    return FolderFor(directory, walk);
}

FolderRef FolderNamed(const Text& directory, ResolvedName& failure)
{
    Walk walk;
    std::string leaf;
    FolderRef where = WalkToFolderOf(directory, walk, leaf);
    if (where == nullptr) failure = WalkFailure(walk);
    return where;
}

static ResolvedName FindIn(const FolderRef& where, const std::string& name)
{
    ResolvedName resolved;
    ActingAs owner(where->ActAs, where->ActAsGroup);
    if (!owner.Acting) {
        resolved.Error = EACCES;
        return resolved;
    }
    Entry entry;
    if (!FindEntry(*where, name, entry, resolved.Error)) return resolved;
    resolved.Where = where;
    Describe(resolved, entry);
    return resolved;
}

ResolvedName ResolveNameFully(const Text& name)
{
    Walk walk;
    std::string leaf;
    const FolderRef where = WalkToFolderOf(name, walk, leaf);
    if (where == nullptr) return WalkFailure(walk);
    return FindIn(where, leaf);
}

ResolvedName ResolveInFolder(const FolderRef& where, const std::string& name) { return FindIn(where, name); }

ResolvedName FollowLinks(const ResolvedName& resolved)
{
    if (resolved.Where == nullptr || !resolved.IsLink) return resolved;
    ActingAs owner(resolved.Where->ActAs, resolved.Where->ActAsGroup);
    if (!owner.Acting) {
        ResolvedName failed;
        failed.Error = EACCES;
        return failed;
    }
    Walk walk;
    walk.At = resolved.Where;
    walk.Path = resolved.Where->Path;
    walk.Who = WalkerOfLinksIn(*resolved.Where);
    Entry entry;
    if (!StatEntry(*walk.At, resolved.Name, entry, walk.Error)) entry.Exists = false;
    while (entry.Exists && S_ISLNK(entry.Info.st_mode)) {
        std::string leaf;
        if (!EnterLink(walk, entry, leaf)) return WalkFailure(walk);
        ActingAs there(walk.At->ActAs, walk.At->ActAsGroup);
        if (!there.Acting || !FindEntry(*walk.At, leaf, entry, walk.Error)) return WalkFailure(walk);
    }
    if (walk.Error != 0) return WalkFailure(walk);
    ResolvedName followed;
    followed.Where = Arrived(walk);
    Describe(followed, entry);
    return followed;
}

bool LookupSucceeded(const ResolvedName& resolved, IoDirection direction)
{
    if (resolved.Error == 0 && resolved.Where != nullptr) return true;
    const int error = resolved.Error != 0 ? resolved.Error : ENOENT;
    NoteStaleHandle(error);
    FailFileAction(DosErrorFor(error, direction, resolved.ParentMissing),
                   resolved.UntrustedLink    ? "the way to it leads through a link that somebody else could have put there"
                   : !resolved.Refused.empty() ? resolved.Refused
                                               : std::strerror(error));
    return false;
}

std::string DescribeName(const ResolvedName& resolved)
{
    return resolved.Where != nullptr ? resolved.Where->Path + resolved.Name : resolved.Name;
}
