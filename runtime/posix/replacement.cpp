// The replacement of one text file by another on POSIX: the old file opened
// and the new one made beside it under the folder lock, and at the commit
// what was appended meanwhile carried over, the old file's owner and mode
// given, and the rename, retried on a share that refuses it while a node
// holds the file. Called through runtime/textfile.h by the program's
// rewrites, and by the append (appending.cpp) for a file cut at a Ctrl-Z;
// below them all stands the open file's record (text_file_parts.cpp).
#include "runtime/posix/text_file_parts.h"

#include <cerrno>
#include <fcntl.h>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "runtime/clock.h"
#include "runtime/dos_errors.h"
#include "runtime/failure.h"
#include "runtime/file_action.h"
#include "runtime/host.h"
#include "runtime/posix/identity.h"
#include "runtime/posix/name_lookup.h"
#include "runtime/posix/shares.h"
#include "runtime/text_file_system.h"
#include "runtime/textfile.h"

// Lines that the game's nodes append while a file is rewritten are carried
// over to the new file, up to this much: no node writes as much in that
// time, and more would have to be held back from the disk.
constexpr long long CarryOverLimit = 1024 * 1024;

// Whether [from, to) of the file holds a hole: a file grown by a hole was
// not appended to by a game's node, and its zeros must never reach the disk.
static bool HoleWithin(int handle, long long from, long long to, bool& failed)
{
    // The look moves the descriptor's offset, which reading shares: it goes
    // back to where it stood.
    const off_t at = lseek(handle, 0, SEEK_CUR);
    const off_t hole = at < 0 ? at : lseek(handle, from, SEEK_HOLE);
    const int error = errno;
    if (at >= 0 && lseek(handle, at, SEEK_SET) != at) {
        SetIoErrorFromErrno(IoDirection::Reading);
        failed = true;
        return false;
    }
    // A file system that cannot tell has no holes to tell of.
    if (hole < 0 && error != EINVAL && error != ENXIO) {
        errno = error;
        SetIoErrorFromErrno(IoDirection::Reading);
        failed = true;
    }
    return hole >= 0 && hole < to;  // the end of the file counts as a hole: it lies at `to` or past it
}

bool RefusedAsHoled(int handle, long long length)
{
    bool failed = false;
    if (HoleWithin(handle, 0, length, failed)) FailFileAction(100, "it has holes, as no text file has");
    return PendingIoError() != 0;
}

static bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Both files and the folder lock let go after a failure to set up a
// replacement; its code stays pending.
static void AbandonReplacement(TextFile& old, TextFile& replacement)
{
    DiscardFile(old);
    DiscardFile(replacement);
}

// A file left under the temporary name by an interrupted run goes first.
static bool RemoveLeftover(const FolderRef& where, const Text& temporaryName)
{
    const ResolvedName leftover = ResolveInFolder(where, temporaryName);
    if (!LookupSucceeded(leftover, IoDirection::Writing)) return false;
    if (!leftover.Exists) return true;
    const bool listingHeld = FolderListingHolds(*where);
    if (PendingIoError() != 0) return false;
    if (unlinkat(where->Handle, leftover.Name.c_str(), 0) != 0 && errno != ENOENT) {
        SetIoErrorFromErrno(IoDirection::Writing);
        return false;
    }
    NoteNameGone(*where, leftover.Name, listingHeld);
    return PendingIoError() == 0;
}

static bool StartReplacing(TextFile& old, TextFile& replacement, const Text& name, const Text& temporaryName);

void OpenForReplacing(TextFile& old, TextFile& replacement, const Text& name, const Text& temporaryName)
{
    NoteFileAction("replace", name);
    OnceMoreIfStale([&] { return StartReplacing(old, replacement, name, temporaryName); });
}

static bool StartReplacing(TextFile& old, TextFile& replacement, const Text& name, const Text& temporaryName)
{
    AbandonReplacement(old, replacement);
    // A link to the file is followed: the file it leads to is replaced, in
    // its own folder, and the link stays a link.
    const ResolvedName target = FollowLinks(ResolveNameFully(name));
    if (!LookupSucceeded(target, IoDirection::Reading)) return false;
    if (!LockFolder(*target.Where)) return false;
    ActingAs owner(target.Where->ActAs, target.Where->ActAsGroup);
    if (!owner.Acting) return false;
    replacement.Where = target.Where;
    replacement.Locked = true;

    long long length = 0;
    ResolvedName opened;
    const int handle = OpenRegular(target, O_RDONLY, IoDirection::Reading, &length, &opened);
    if (handle < 0) {
        AbandonReplacement(old, replacement);
        return false;
    }
    // Whatever is wrong with the file, it now belongs to `old` and goes with it.
    AttachOpenedFile(old, handle, opened, FileMode::Reading);
    struct stat info{};
    if (fstat(handle, &info) != 0) SetIoErrorFromErrno(IoDirection::Reading);
    else if ((info.st_mode & 0222) == 0) FailFileAction(5, "it is read-only");  // DOS's read-only file
    else if (!RefusedAsHardLinked(info, *target.Where)) RefusedAsHoled(handle, length);
    if (PendingIoError() != 0) {
        AbandonReplacement(old, replacement);
        return false;
    }
    // Only what is there now is read: what arrives later is carried over
    // after the rename.
    old.ReadLeft = length;
    if (StartReplacement(replacement, target.Where, temporaryName, opened.Name, handle, length)) return true;
    AbandonReplacement(old, replacement);
    return false;
}

bool StartReplacement(TextFile& replacement, const FolderRef& where, const std::string& temporaryName,
                      const std::string& replaces, int oldHandle, long long length)
{
    replacement.Where = where;
    replacement.ReplacedHandle = fcntl(oldHandle, F_DUPFD_CLOEXEC, 0);
    if (replacement.ReplacedHandle < 0) {
        SetIoErrorFromErrno(IoDirection::Reading);
        return false;
    }
    replacement.Replaces = replaces;
    replacement.ReplacedLength = length;
    if (!RemoveLeftover(where, temporaryName)) return false;
    ResolvedName fresh;
    fresh.Where = where;
    fresh.Name = temporaryName;
    NoteFileAction("create", DescribeName(fresh));
    replacement.Handle = CreateNew(fresh, 0600, false);
    if (replacement.Handle < 0) return false;
    replacement.Name = temporaryName;
    replacement.Mode = FileMode::Writing;
    replacement.Temporary = true;
    return true;
}

// Text that another program appended to the old file since `replacement.
// CarriedTo`, up to its length now: written to `to` after the new text, or
// (`appending`, after the rename) at the end of the renamed file as others
// append to it. `end` is the old file's length when the caller has just
// had it, else -1. Bounded: more than a node appends in that time stops the
// action with a failure.
static bool CarryOverAppended(TextFile& replacement, int from, int to, bool appending = false, long long end = -1)
{
    if (end < 0 && !LengthNow(from, *replacement.Where, end)) {
        SetIoErrorFromErrno(IoDirection::Reading);
        return false;
    }
    long long offset = replacement.CarriedTo;
    if (end <= offset) return true;  // nothing new (a file cut short has nothing to carry over)
    if (end - replacement.ReplacedLength > CarryOverLimit) {
        FailFileAction(100, "more was added to it while it was rewritten than any game writes in that time");
        return false;
    }
    bool failed = false;
    if (HoleWithin(from, offset, end, failed)) {
        FailFileAction(100, "it grew by a hole while it was rewritten");
        return false;
    }
    if (failed) return false;
    std::vector<char> buffer(static_cast<std::size_t>(end - offset));
    const ssize_t count = ReadSomeAt(from, buffer.data(), buffer.size(), offset);
    if (count < 0) {
        SetIoErrorFromErrno(IoDirection::Reading);
        return false;
    }
    const std::size_t size = static_cast<std::size_t>(count);
    if (!(appending ? AppendWhole(to, *replacement.Where, buffer.data(), size) : WriteWhole(to, buffer.data(), size))) return false;
    replacement.CarriedTo = offset + count;
    return true;
}

// Looks at the old file anew before the rename on a busy share: a few,
// however often the nodes post. What comes after the last is carried over
// after the rename.
constexpr int FreshOpenRounds = 4;

// On a network share the descriptor read may show cached attributes: just
// before the rename the old file is opened again by name, and what it
// gained is carried over, until its size holds still or the rounds are
// spent. The name must still stand for the file that was read.
static bool CarryOverFromAFreshOpen(TextFile& replacement, const struct stat& read)
{
    const Folder& where = *replacement.Where;
    if (!ShareOfFolder(where.Handle, where.Device).Network) return true;
    for (int round = 0; round < FreshOpenRounds; ++round) {
        const int fresh = openat(where.Handle, replacement.Replaces.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        struct stat now{};
        if (fresh < 0 || fstat(fresh, &now) != 0) {
            SetIoErrorFromErrno(IoDirection::Reading);
            if (fresh >= 0) close(fresh);
            return false;
        }
        if (!SameFile(now, read)) {
            close(fresh);
            FailFileAction(5, "another file took its name while it was rewritten");
            return false;
        }
        const long long before = replacement.CarriedTo;
        const bool carried = CarryOverAppended(replacement, fresh, static_cast<int>(replacement.Handle));
        close(fresh);
        if (!carried) return false;
        if (replacement.CarriedTo == before) return true;  // it holds still
    }
    return true;
}

// Owner, group and mode of the file actually read, given on the new file's
// own descriptor: as root, which is safe on a file of the program's own
// making; otherwise as much of them as the user may give.
static bool TakeOwnerAndMode(int handle, const struct stat& old, const Folder& where)
{
    ActingAs root(0);
    if (!root.Acting) return false;
    // On a share where root counts for nobody (root squashed), owners
    // cannot be given: the file keeps the owner it came out with, and the
    // SysOp is told which.
    const bool share = ShareOfFolder(where.Handle, where.Device).Network;
    const bool mustGive = geteuid() == 0 && !share;
    const bool owner = fchown(handle, old.st_uid, static_cast<gid_t>(-1)) == 0;
    if (!owner && mustGive) return false;
    const bool group = fchown(handle, static_cast<uid_t>(-1), old.st_gid) == 0;
    if (!group && mustGive) return false;
    if (share && geteuid() == 0 && (!owner || !group)) {
        struct stat now{};
        if (fstat(handle, &now) == 0)
            NoteForStandardError("zorlacfg.exe: note: " + where.Path + " is on a share that would not take the owner "
                                 + std::to_string(old.st_uid) + ":" + std::to_string(old.st_gid) + "; its files came out as "
                                 + std::to_string(now.st_uid) + ":" + std::to_string(now.st_gid));
    }
    return fchmod(handle, old.st_mode & 07777) == 0;
}

// The length of the file that `name` names in `where`, as the share's
// server has it now. False with errno on a failure.
static bool LengthOfNameNow(const Folder& where, const std::string& name, long long& length)
{
#if defined(STATX_SIZE) && defined(AT_STATX_FORCE_SYNC)
    struct statx now{};
    if (statx(where.Handle, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_FORCE_SYNC, STATX_SIZE, &now) != 0) return false;
    length = static_cast<long long>(now.stx_size);
#else
    struct stat now{};
    if (fstatat(where.Handle, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return false;
    length = now.st_size;
#endif
    return true;
}

// A server that will not rename over a file some node holds open (SMB, as
// Windows does) refuses for as long as it is held: the program's own open
// of the old file goes first, and the rename is tried again, the old file's
// new lines carried over before each try, for some ten seconds.
static bool RenameOnShare(TextFile& replacement, const struct stat& old)
{
    const Folder& where = *replacement.Where;
    constexpr int Budget = 10000;
    int waited = 0;
    int grown = 0;
    int tries = 0;
    close(replacement.ReplacedHandle);
    replacement.ReplacedHandle = -1;
    for (;;) {
        struct stat named{};
        if (!CarryOverFromAFreshOpen(replacement, old)) return false;
        if (fsync(replacement.Handle) != 0 && errno != EINVAL) return false;
        if (fstatat(where.Handle, replacement.Replaces.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return false;
        if (!SameFile(old, named)) {
            errno = EACCES;
            return false;
        }
        // The moment between the last look and the rename is all that a
        // node's line can still fall into: one more look, of the length
        // alone, keeps it short.
        long long length = 0;
        if (!LengthOfNameNow(where, replacement.Replaces, length)) return false;
        if (length > replacement.CarriedTo && ++grown < 20) continue;
        if (renameat(where.Handle, replacement.Name.c_str(), where.Handle, replacement.Replaces.c_str()) == 0) return true;
        if ((errno != EACCES && errno != EBUSY && errno != ETXTBSY) || waited >= Budget) break;
        // Short steps of changing length: a node's open lasts a moment, a
        // share may count it open a moment longer, and a try that falls
        // between two of them goes through, whatever rhythm the nodes keep.
        grown = 0;
        ++tries;
        const int step = 10 + (tries * 7) % 21;
        WaitMilliseconds(step);
        waited += step;
    }
    FailFileAction(5, "another program, on this machine or another, holds it open");
    return false;
}

// The new file opened by its name to append to, as the nodes open it: on a
// share the server then writes at the file's end as it has it, where a
// descriptor of the program's own would write at the length this machine
// last saw, over what nodes of other machines appended since. -1 (errno
// set) on a failure; a name that stands for another file by now gives -1
// with errno 0.
static int AppendingToRenamed(const TextFile& replacement)
{
    const Folder& where = *replacement.Where;
    const int handle = openat(where.Handle, replacement.Replaces.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (handle < 0) return -1;
    struct stat opened{};
    struct stat ours{};
    if (fstat(handle, &opened) != 0 || fstat(static_cast<int>(replacement.Handle), &ours) != 0) {
        const int error = errno;
        close(handle);
        errno = error;
        return -1;
    }
    if (!S_ISREG(opened.st_mode) || !SameFile(opened, ours)) {
        close(handle);
        errno = 0;
        return -1;
    }
    return handle;
}

// What came in the moment before the rename, after the new file has its
// name: lines that the other programs append to it from now on stand at its
// end, and what is carried now goes after them, never over them.
static void CarryOverAfterRename(TextFile& replacement)
{
    if (PendingIoError() != 0 || replacement.ReplacedHandle < 0) return;
    const Folder& where = *replacement.Where;
    const long long carried = replacement.CarriedTo;
    long long end = 0;
    if (!LengthNow(static_cast<int>(replacement.ReplacedHandle), where, end)) {
        SetIoErrorFromErrno(IoDirection::Reading);
        return;
    }
    if (end <= carried) return;  // nothing came: nothing is opened
    int to = static_cast<int>(replacement.Handle);
    int opened = -1;
    if (ShareOfFolder(where.Handle, where.Device).Network) {
        opened = AppendingToRenamed(replacement);
        if (opened < 0) {
            // Another file took the name already: what came goes with the
            // file that was replaced, as the share's own limit.
            if (errno != 0) SetIoErrorFromErrno(IoDirection::Writing);
            return;
        }
        to = opened;
    } else if (fcntl(to, F_SETFL, O_APPEND) != 0) {
        SetIoErrorFromErrno(IoDirection::Writing);
        return;
    }
    if (CarryOverAppended(replacement, static_cast<int>(replacement.ReplacedHandle), to, true, end) && replacement.CarriedTo != carried
        && fsync(to) != 0 && errno != EINVAL)
        SetIoErrorFromErrno(IoDirection::Writing);
    if (opened >= 0 && close(opened) != 0 && PendingIoError() == 0) SetIoErrorFromErrno(IoDirection::Writing);
}

// The old files of committed replacements, open until the screen has shown
// what followed them.
static int ReplacedHeld[8];
static std::size_t ReplacedHeldCount = 0;

static void HoldReplaced(int handle)
{
    if (ReplacedHeldCount == std::size(ReplacedHeld)) ReleaseReplacedFiles();
    ReplacedHeld[ReplacedHeldCount++] = handle;
}

void ReleaseReplacedFiles()
{
    // Opened for reading only, so a failing close loses nothing.
    for (std::size_t i = 0; i < ReplacedHeldCount; ++i) close(ReplacedHeld[i]);
    ReplacedHeldCount = 0;
}

void CommitReplacement(TextFile& replacement)
{
    if (PendingIoError() != 0) {
        DiscardFile(replacement);
        return;
    }
    if (replacement.Mode != FileMode::Writing || !replacement.Temporary) {
        SetIoError(103);
        return;
    }
    const Folder& where = *replacement.Where;
    NoteFileAction("replace", where.Path + replacement.Replaces);
    ActingIn owner(replacement);
    struct stat old{};
    struct stat named{};
    bool ready = owner.Acting && FlushTextFile(replacement);
    // What the game appended while the file was read goes with the new
    // text, before the new file takes the name: past the bound, the old
    // file stays as it is.
    replacement.CarriedTo = replacement.ReplacedLength;
    if (ready && replacement.TextEnd >= 0) {
        // The bytes left out after a Ctrl-Z stand as they stood; written
        // over (a DOS program appends at the mark), they are text.
        std::string now(replacement.HiddenTail.size(), '\0');
        const ssize_t count = pread(static_cast<int>(replacement.ReplacedHandle), now.data(), now.size(), replacement.TextEnd);
        if (count < 0) ready = false;
        else if (now.compare(0, static_cast<std::size_t>(count), replacement.HiddenTail) != 0 || static_cast<std::size_t>(count) != now.size())
            replacement.CarriedTo = replacement.TextEnd;
    }
    if (ready) ready = CarryOverAppended(replacement, static_cast<int>(replacement.ReplacedHandle), static_cast<int>(replacement.Handle));
    if (ready && fstat(replacement.ReplacedHandle, &old) != 0) ready = false;
    if (ready) ready = CarryOverFromAFreshOpen(replacement, old);
    if (ready && fsync(replacement.Handle) != 0 && errno != EINVAL) ready = false;
    if (ready && !TakeOwnerAndMode(static_cast<int>(replacement.Handle), old, where)) ready = false;
    if (ready && fstatat(where.Handle, replacement.Replaces.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) ready = false;
    if (ready && !SameFile(old, named)) {
        // The name stands for another file now: that one was never read.
        errno = EACCES;
        ready = false;
    }
    const bool listingHeld = ready && FolderListingHolds(where);
    if (PendingIoError() != 0) ready = false;
    if (ready && renameat(where.Handle, replacement.Name.c_str(), where.Handle, replacement.Replaces.c_str()) != 0) {
        const bool refused = errno == EACCES || errno == EBUSY || errno == ETXTBSY;
        ready = refused && ShareOfFolder(where.Handle, where.Device).Network && RenameOnShare(replacement, old);
    }
    if (ready) NoteNameGone(where, replacement.Name, listingHeld);  // the old name stays, on the new file
    if (!ready) {
        if (PendingIoError() == 0) SetIoErrorFromErrno(IoDirection::Writing);
        DiscardFile(replacement);  // the old file stands as it was; the new one has no use
        return;
    }
    replacement.Temporary = false;
    FlushFolder(where);
    CarryOverAfterRename(replacement);
    const int handle = replacement.Handle;
    const int oldHandle = replacement.ReplacedHandle;
    replacement.Handle = replacement.ReplacedHandle = -1;
    DiscardFile(replacement);
    if (close(handle) != 0) SetIoErrorFromErrno(IoDirection::Writing);
    if (oldHandle < 0) return;
    // A command from a script has no screen to show first.
    if (!RunningHeadless()) HoldReplaced(oldHandle);
    else if (close(oldHandle) != 0) SetIoErrorFromErrno(IoDirection::Reading);
}
