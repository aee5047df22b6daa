// The append to a POSIX text file, at its close under the folder lock: the
// Ctrl-Z rule (a file whose text ends at a Ctrl-Z near its end is built
// anew without it, through the replacement in replacement.cpp), a line end
// first where the last line has none, and on a network share the lines
// read back and appended once more where they did not arrive whole. Called
// by CloseFile in text_files.cpp; it calls nothing of that file's.
#include "runtime/posix/text_file_parts.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "runtime/dos_errors.h"
#include "runtime/failure.h"
#include "runtime/file_action.h"
#include "runtime/posix/name_lookup.h"
#include "runtime/posix/shares.h"
#include "runtime/text_file_system.h"
#include "runtime/textfile.h"

static bool ReadAt(int handle, char* buffer, std::size_t size, long long offset)
{
    const ssize_t count = ReadSomeAt(handle, buffer, size, offset);
    if (count < 0) {
        SetIoErrorFromErrno(IoDirection::Reading);
        return false;
    }
    if (static_cast<std::size_t>(count) != size) {
        FailFileAction(100, "the file shrank while it was read");
        return false;
    }
    return true;
}

// The name under which a file cut at a Ctrl-Z is built anew: its own name
// with the extension "$$$", in its folder.
static std::string CutFileName(const std::string& name)
{
    const std::size_t dot = name.rfind('.');
    return (dot == std::string::npos ? name : name.substr(0, dot)) + ".$$$";
}

// A file whose text ends at a Ctrl-Z near its end, appended to: built anew
// from the bytes before that mark (what stands after it is no part of the
// DOS text file, and must not come back to life as lines), then what other
// writers append after it was read (carried over), then the appended lines,
// and put in the old one's place as a rewritten file is. Cut in place at
// the mark, it would lose whatever another node appended meanwhile, even at
// that very moment.
static bool AppendByRebuilding(TextFile& file, long long cut, long long length)
{
    TextFile rebuilt;
    if (!StartReplacement(rebuilt, file.Where, CutFileName(file.Name), file.Name, static_cast<int>(file.Handle), length))
        return false;
    if (RefusedAsHoled(static_cast<int>(file.Handle), length)) return false;
    std::vector<char> buffer(ReadWindow);
    char last = '\n';
    for (long long offset = 0; offset < cut;) {
        NoticeBreakAndSignals();
        const std::size_t wanted = static_cast<std::size_t>(std::min<long long>(cut - offset, ReadWindow));
        if (!ReadAt(static_cast<int>(file.Handle), buffer.data(), wanted, offset)) return false;
        if (!WriteWhole(static_cast<int>(rebuilt.Handle), buffer.data(), wanted)) return false;
        last = buffer[wanted - 1];
        offset += static_cast<long long>(wanted);
    }
    if (!file.Pending.empty() && last != '\n' && last != '\r') file.Pending.insert(0, "\r\n");
    rebuilt.Pending.swap(file.Pending);
    if (file.TextEnd == cut) {
        rebuilt.TextEnd = cut;
        rebuilt.HiddenTail = file.HiddenTail;
    }
    CommitReplacement(rebuilt);
    return PendingIoError() == 0;
}

// Whether `bytes` stand whole in the last `window` bytes of `handle`.
static bool StandsNearTheEnd(int handle, const Folder& where, const std::string& bytes, long long window, bool& failed)
{
    long long length = 0;
    if (!LengthNow(handle, where, length)) {
        SetIoErrorFromErrno(IoDirection::Reading);
        failed = true;
        return false;
    }
    const long long from = length > window ? length - window : 0;
    std::string tail(static_cast<std::size_t>(length - from), '\0');
    if (!ReadAt(handle, tail.data(), tail.size(), from)) {
        failed = true;
        return false;
    }
    return tail.find(bytes) != std::string::npos;
}

// On a network share an append is not atomic (NFS writes at the size it
// last saw): the lines just appended are read back through a fresh open,
// and appended once more where they are not there whole, which is said.
static bool ReadBackOnShare(TextFile& file)
{
    const Folder& where = *file.Where;
    if (!ShareOfFolder(where.Handle, where.Device).Network) return true;
    if (fsync(file.Handle) != 0 && errno != EINVAL) {
        SetIoErrorFromErrno(IoDirection::Writing);
        return false;
    }
    // What other nodes append meanwhile may follow: the lines are looked
    // for in a window well past their own length.
    const long long window = static_cast<long long>(file.Pending.size()) + 1024 * 1024;
    const int fresh = openat(where.Handle, file.Name.c_str(), O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fresh < 0) {
        SetIoErrorFromErrno(IoDirection::Writing);
        return false;
    }
    bool failed = false;
    bool whole = StandsNearTheEnd(fresh, where, file.Pending, window, failed);
    if (!whole && !failed) {
        NoteForStandardError("zorlacfg.exe: note: the lines appended to " + where.Path + file.Name
                             + " did not reach the share whole; they were appended once more");
        whole = AppendWhole(fresh, where, file.Pending.data(), file.Pending.size()) && fsync(fresh) == 0;
        if (!whole && PendingIoError() == 0) SetIoErrorFromErrno(IoDirection::Writing);
    }
    if (close(fresh) != 0 && whole) {
        SetIoErrorFromErrno(IoDirection::Writing);
        whole = false;
    }
    return whole && !failed;
}

// The last bytes of the file open as `handle` in `where`, up to
// AppendTailScan: their offset in `tailStart`, their count given back; -1
// on a failure.
static long long ReadTail(int handle, const Folder& where, char* tail, long long& length, long long& tailStart)
{
    if (!LengthNow(handle, where, length)) {
        SetIoErrorFromErrno(IoDirection::Writing);
        return -1;
    }
    tailStart = length > AppendTailScan ? length - AppendTailScan : 0;
    const std::size_t tailSize = static_cast<std::size_t>(length - tailStart);
    if (!ReadAt(handle, tail, tailSize, tailStart)) return -1;
    return static_cast<long long>(tailSize);
}

bool NoteTextEnd(TextFile& file)
{
    char tail[AppendTailScan];
    long long length = 0, tailStart = 0;
    const long long tailSize = ReadTail(static_cast<int>(file.Handle), *file.Where, tail, length, tailStart);
    if (tailSize < 0) return false;
    file.OpenedLength = length;
    file.TextEnd = -1;
    file.HiddenTail.clear();
    if (const void* mark = std::memchr(tail, CtrlZ, static_cast<std::size_t>(tailSize))) {
        const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(mark) - tail);
        file.TextEnd = tailStart + static_cast<long long>(at);
        file.HiddenTail.assign(tail + at, static_cast<std::size_t>(tailSize) - at);
    }
    return true;
}

bool AppendPending(TextFile& file)
{
    // Nothing to append: the file stays as it is, hidden bytes and all.
    if (file.Pending.empty()) return true;
    const int handle = static_cast<int>(file.Handle);
    char tail[AppendTailScan];
    long long length = 0, tailStart = 0;
    const long long tailSize = ReadTail(handle, *file.Where, tail, length, tailStart);
    if (tailSize < 0) return false;
    if (file.TextEnd >= 0) {
        // The mark seen at the open: what stood after it then stays out,
        // what others appended since is carried over. A writer that writes
        // over the mark meanwhile (a DOS program appends there) writes text:
        // the replacement then carries over all from the mark on.
        return AppendByRebuilding(file, file.TextEnd, file.OpenedLength);
    }
    if (const void* mark = std::memchr(tail, CtrlZ, static_cast<std::size_t>(tailSize)))
        return AppendByRebuilding(file, tailStart + (static_cast<const char*>(mark) - tail), length);
    if (length > 0) {
        const char last = tail[tailSize - 1];
        if (last != '\n' && last != '\r') file.Pending.insert(0, "\r\n");
    }
    const bool written = AppendWhole(handle, *file.Where, file.Pending.data(), file.Pending.size());
    const bool whole = written && ReadBackOnShare(file);
    file.Pending.clear();
    return whole;
}
