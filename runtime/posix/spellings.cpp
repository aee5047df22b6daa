// The spellings of names in a folder: the listing of each folder, kept for
// the rest of an action while it shows the folder as it is and following the
// names the program itself makes and removes; the twin rule that picks one
// of several spellings of a name; a share's own leftovers passed over; and a
// second look, on a share, that asks the server. The walk (path_walk.cpp)
// finds each component here; the opens in files.cpp and text_files.cpp keep
// the listings in step with their changes.
#include "runtime/posix/spellings.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <unistd.h>

#include "runtime/dos_errors.h"
#include "runtime/failure.h"
#include "runtime/interrupts.h"
#include "runtime/posix/shares.h"

// More folders than one action ever uses: the cache is never a leak.
constexpr std::size_t KnownListingsLimit = 64;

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

// What else goes when a folder turns out stale on its share; handed in by
// the walk, whose folders kept by directory text go too.
static void (*ForgetWalks)() = nullptr;

void WhenAFolderGoesStale(void (*forget)()) { ForgetWalks = forget; }

void ForgetListings() { KnownListings.clear(); }

static char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

static std::string LowerName(const std::string& name)
{
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    return lower;
}

static std::string UpperName(const std::string& name)
{
    std::string upper = name;
    std::transform(upper.begin(), upper.end(), upper.begin(), UpperAscii);
    return upper;
}

bool StatEntry(const Folder& where, const std::string& name, Entry& entry, int& error)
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

// A network share's own leftovers (a file removed while a node held it
// open): never a spelling of a name the program looks for.
static bool ShareLeftover(const char* name)
{
    for (const char* prefix : {".nfs", ".fuse_hidden", ".smbdelete"})
        if (std::strncmp(name, prefix, std::strlen(prefix)) == 0) return true;
    return false;
}

// Of the names that spell `upper` in some case, the first in byte order;
// empty when there is none.
static std::string FirstSpelling(const Listing& listing, const std::string& upper)
{
    std::string best;
    for (std::size_t at = 0; at < listing.Names.size();) {
        const char* name = listing.Names.data() + at;
        const std::size_t length = std::strlen(name);
        if (length == upper.size() && !ShareLeftover(name) && (best.empty() || best.compare(0, std::string::npos, name, length) > 0)) {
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
    if (KeepsFolders() && fstat(where.Handle, &info) != 0) {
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
    for (long long count = 1;; ++count) {
        // A folder of millions of names can be stopped while it is read.
        if (count % 4096 == 0 && (BreakRequested != 0 || TerminationSignal != 0)) {
            closedir(items);
            NoticeBreakAndSignals();
        }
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
    if (!KeepsFolders()) return ReadListing(where, scratch, error) ? &scratch : nullptr;
    if (const Listing* kept = CurrentListing(where, error)) return kept;
    if (error != 0) return nullptr;
    Listing fresh;
    if (!ReadListing(where, fresh, error)) return nullptr;
    if (KnownListings.size() >= KnownListingsLimit) KnownListings.clear();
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
        // A folder gone stale on its share is walked again when next
        // needed: the change itself is made.
        const bool stale = errno == ESTALE;
        if (!stale) SetIoErrorFromErrno(IoDirection::Writing);
        KnownListings.erase(known);
        if (stale) {
            ForgetListings();
            if (ForgetWalks != nullptr) ForgetWalks();
        }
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

// Whether `name` stands in `where`, by an open of it rather than a look at
// the names the system knows: on a share that asks the server. A failure
// other than "not found" is left in `error`.
static bool LooksUpOnServer(const Folder& where, const std::string& name, Entry& entry, int& error)
{
    const int handle = openat(where.Handle, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (handle >= 0) close(handle);
    else if (errno == ENOENT) return false;
    // Whatever stands there (a link, a file it may not read) is found as
    // its look-up finds it.
    return StatEntry(where, name, entry, error) && entry.Exists;
}

bool FindEntry(const Folder& where, const std::string& component, Entry& entry, int& error)
{
    entry = Entry{};
    entry.Name = component;
    const std::string upper = UpperName(component);
    if (!StatEntry(where, upper, entry, error)) return false;
    if (entry.Exists) return true;
    if (!where.Listable) {
        // A folder that may be searched but not listed: the spellings that
        // can be tried, in the same order for every spelling given, so that
        // a test of a name and its open find the same file.
        const std::string lower = LowerName(component);
        if (lower != upper && !StatEntry(where, lower, entry, error)) return false;
        if (entry.Exists) return true;
        if (component != upper && component != lower && !StatEntry(where, component, entry, error)) return false;
        if (!entry.Exists) entry.Name = component;
        return true;
    }
    Listing scratch;
    const Listing* listing = ListingOf(where, scratch, error);
    if (listing == nullptr) return false;
    std::string first = FirstSpelling(*listing, upper);
    if (first.empty() && ShareOfFolder(where.Handle, where.Device).Network) {
        // A share may answer from names it cached, "not found" too (NFS
        // does, for up to a minute): before a name is taken for a new file,
        // it is opened once more, which asks the server, and the folder
        // listed again.
        if (LooksUpOnServer(where, upper, entry, error) || error != 0) return error == 0;
        if (component != upper && (LooksUpOnServer(where, component, entry, error) || error != 0)) return error == 0;
        ForgetFolderListing(where);
        listing = ListingOf(where, scratch, error);
        if (listing == nullptr) return false;
        first = FirstSpelling(*listing, upper);
    }
    if (first.empty()) return true;
    return StatEntry(where, first, entry, error);
}
