// DOS text files: buffered line reading with the DOS line ends plus lone LF
// and Ctrl-Z, and buffered writing that reaches the disk at the close.
#include "runtime/textfile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/dos_errors.h"
#include "runtime/failure.h"
#include "runtime/name_lookup.h"

constexpr char CtrlZ = '\x1A';
constexpr std::size_t ReadWindow = 64 * 1024;
constexpr std::size_t WriteWindow = 64 * 1024;
constexpr long long AppendTailScan = 128;

TextFile::~TextFile()
{
    if (Handle >= 0) close(Handle);
    if (Temporary && Mode != FileMode::Closed) unlink(HostPath.c_str());
}

// Closes without writing what is pending: the state after a stop.
void DiscardFile(TextFile& file)
{
    if (file.Handle >= 0) close(file.Handle);
    if (file.Temporary && file.Mode != FileMode::Closed) unlink(file.HostPath.c_str());
    file.Handle = -1;
    file.Mode = FileMode::Closed;
    file.Temporary = false;
    file.Pending.clear();
    file.Buffer.clear();
    file.Position = file.Filled = 0;
    file.SourceDone = false;
    file.WriteOffset = 0;
    file.CutLength = -1;
}

static void Attach(TextFile& file, int handle, const std::string& path, FileMode mode)
{
    DiscardFile(file);
    if (handle < 0) return;
    file.Handle = handle;
    file.HostPath = path;
    file.Mode = mode;
}

void OpenForReading(TextFile& file, const Text& name)
{
    const ResolvedName resolved = ResolveNameFully(name);
    Attach(file, OpenRegularForReading(resolved), resolved.Path, FileMode::Reading);
    if (file.Mode == FileMode::Reading) file.Buffer.resize(ReadWindow);
}

void OpenForWriting(TextFile& file, const Text& name)
{
    const ResolvedName resolved = ResolveNameFully(name);
    Attach(file, CreateForWriting(resolved), resolved.Path, FileMode::Writing);
}

void OpenForCreating(TextFile& file, const Text& name)
{
    const ResolvedName resolved = ResolveNameFully(name);
    Attach(file, CreateNew(resolved), resolved.Path, FileMode::Writing);
}

void OpenTemporary(TextFile& file, const Text& name)
{
    const ResolvedName resolved = ResolveNameFully(name);
    DiscardFile(file);
    if (!LookupSucceeded(resolved, IoDirection::Writing)) return;
    // A file left by an interrupted run goes first; the new one must be our
    // own fresh file, never whatever a name in the directory points at.
    if (unlink(resolved.Path.c_str()) != 0 && errno != ENOENT) {
        SetIoErrorFromErrno(IoDirection::Writing, resolved.ParentMissing);
        return;
    }
    const int handle = open(resolved.Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    if (handle < 0) {
        SetIoErrorFromErrno(IoDirection::Writing, resolved.ParentMissing);
        return;
    }
    Attach(file, handle, resolved.Path, FileMode::Writing);
    file.Temporary = true;
}

static bool ReadAt(int handle, char* buffer, std::size_t size, long long offset)
{
    ssize_t count;
    do {
        count = pread(handle, buffer, size, offset);
    } while (count < 0 && errno == EINTR);
    if (count < 0) {
        SetIoErrorFromErrno(IoDirection::Reading);
        return false;
    }
    return static_cast<std::size_t>(count) == size;
}

void OpenForAppending(TextFile& file, const Text& name)
{
    const ResolvedName resolved = ResolveNameFully(name);
    DiscardFile(file);
    long long length = 0;
    const int handle = OpenRegular(resolved, O_RDWR, IoDirection::Writing, &length);
    if (handle < 0) return;
    Attach(file, handle, resolved.Path, FileMode::Appending);

    long long end = length;
    const long long tailStart = length > AppendTailScan ? length - AppendTailScan : 0;
    char tail[AppendTailScan];
    if (!ReadAt(handle, tail, static_cast<std::size_t>(length - tailStart), tailStart)) {
        DiscardFile(file);
        SetIoError(100);
        return;
    }
    if (const void* cut = std::memchr(tail, CtrlZ, static_cast<std::size_t>(length - tailStart))) {
        end = tailStart + (static_cast<const char*>(cut) - tail);
        file.CutLength = length;
    }
    file.WriteOffset = end;
    // A last line without its line end is ended, so that appended lines never join it.
    if (end > 0) {
        char last = '\n';
        if (!ReadAt(handle, &last, 1, end - 1)) {
            DiscardFile(file);
            SetIoError(100);
            return;
        }
        if (last != '\n' && last != '\r') file.Pending = "\r\n";
    }
}

// Refills the read window; false when the file has nothing more.
static bool Fill(TextFile& file)
{
    if (file.SourceDone) return false;
    for (;;) {
        const ssize_t count = read(file.Handle, file.Buffer.data(), file.Buffer.size());
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) SetIoErrorFromErrno(IoDirection::Reading);
        if (count <= 0) {
            file.SourceDone = true;
            file.Position = file.Filled = 0;
            return false;
        }
        file.Position = 0;
        file.Filled = static_cast<std::size_t>(count);
        return true;
    }
}

static bool ReadyToRead(TextFile& file)
{
    if (PendingIoError() != 0) return false;
    if (file.Mode != FileMode::Reading) {
        SetIoError(file.Mode == FileMode::Closed ? 103 : 104);  // not open / not open for input
        return false;
    }
    return true;
}

static std::string ReadLineKeeping(TextFile& file, std::size_t max)
{
    std::string line;
    if (!ReadyToRead(file)) return line;
    for (;;) {
        if (file.Position == file.Filled && !Fill(file)) return line;
        const char* start = file.Buffer.data() + file.Position;
        const char* stop = start;
        const char* limit = file.Buffer.data() + file.Filled;
        while (stop < limit && *stop != '\r' && *stop != '\n' && *stop != CtrlZ) ++stop;
        const std::size_t run = static_cast<std::size_t>(stop - start);
        if (line.size() < max) line.append(start, std::min(run, max - line.size()));
        file.Position += run;
        if (stop == limit) continue;
        if (*stop == CtrlZ) return line;  // the end of the text; it stays for AtEndOfFile
        ++file.Position;
        if (*stop == '\r') {
            if (file.Position == file.Filled) Fill(file);
            if (file.Position < file.Filled && file.Buffer[file.Position] == '\n') ++file.Position;
        }
        return line;
    }
}

Text ReadLine(TextFile& file, std::size_t max) { return ReadLineKeeping(file, max); }

std::string ReadWholeLine(TextFile& file) { return ReadLineKeeping(file, std::string::npos); }

bool AtEndOfFile(TextFile& file)
{
    if (!ReadyToRead(file)) return true;  // never let a failed file look endless
    if (file.Position == file.Filled && !Fill(file)) return true;
    return file.Buffer[file.Position] == CtrlZ;
}

static bool Flush(TextFile& file)
{
    if (file.Pending.empty()) return true;
    bool written;
    if (file.Mode == FileMode::Appending) {
        ssize_t count;
        do {
            count = pwrite(file.Handle, file.Pending.data(), file.Pending.size(), file.WriteOffset);
        } while (count < 0 && errno == EINTR);
        if (count < 0) SetIoErrorFromErrno(IoDirection::Writing);
        else if (static_cast<std::size_t>(count) < file.Pending.size()) SetIoError(101);
        written = count >= 0 && static_cast<std::size_t>(count) == file.Pending.size();
    } else {
        written = WriteWhole(file.Handle, file.Pending.data(), file.Pending.size());
    }
    if (written) file.WriteOffset += static_cast<long long>(file.Pending.size());
    file.Pending.clear();
    return written;
}

static bool ReadyToWrite(TextFile& file)
{
    if (PendingIoError() != 0) return false;
    if (file.Mode != FileMode::Writing && file.Mode != FileMode::Appending) {
        SetIoError(file.Mode == FileMode::Closed ? 103 : 105);  // not open / not open for output
        return false;
    }
    return true;
}

void WriteText(TextFile& file, const std::string& text)
{
    if (!ReadyToWrite(file)) return;
    file.Pending += text;
    if (file.Pending.size() >= WriteWindow) Flush(file);
}

void WriteLineEnd(TextFile& file) { WriteText(file, "\r\n"); }

void CloseFile(TextFile& file)
{
    if (file.Mode == FileMode::Closed) {
        SetIoError(103);
        return;
    }
    bool good = PendingIoError() == 0;
    if (good && file.Mode != FileMode::Reading) {
        good = Flush(file);
        // Appending after a Ctrl-Z: the old text ends where the new one does.
        if (good && file.CutLength > file.WriteOffset && ftruncate(file.Handle, file.WriteOffset) != 0) {
            SetIoErrorFromErrno(IoDirection::Writing);
            good = false;
        }
        if (good && fsync(file.Handle) != 0 && errno != EINVAL) {
            SetIoErrorFromErrno(IoDirection::Writing);
            good = false;
        }
    }
    if (!good) {
        DiscardFile(file);  // what did not reach the file never will; a temporary file goes
        return;
    }
    const int handle = file.Handle;
    file.Handle = -1;
    file.Temporary = false;
    DiscardFile(file);
    if (close(handle) != 0) SetIoErrorFromErrno(IoDirection::Writing);
}
