// Text files on Windows: opening through the held folders, the read window
// refilled, written text taken to the file, appends that the system puts at
// the end of the file (FILE_APPEND_DATA) under the folder lock, and the
// replacement of one file by another through MoveFileExW, waited for while
// another program holds the old one open.
#include "runtime/textfile.h"

#include <cstring>
#include <vector>

#include "runtime/failure.h"
#include "runtime/file_action.h"
#include "runtime/files.h"
#include "runtime/text_file_system.h"
#include "runtime/windows/file_system.h"
#include "runtime/windows/replacement_move.h"
#include "runtime/windows/system_calls.h"
#include "runtime/windows/system_text.h"

static HANDLE HandleOf(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
static std::intptr_t Stored(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

TextFile::~TextFile() { DiscardFile(*this); }

// A replacement that was not made goes again: it is deleted through its own
// handle, so that nothing else of that name can be hit.
static void RemoveTemporary(TextFile& file)
{
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    SetFileInformationByHandle(HandleOf(file.Handle), FileDispositionInfo, &disposition, sizeof disposition);
}

void DiscardFile(TextFile& file)
{
    if (file.Handle != -1) {
        if (file.Temporary && file.Mode != FileMode::Closed) RemoveTemporary(file);
        CloseHandle(HandleOf(file.Handle));
    }
    if (file.ReplacedHandle != -1) CloseHandle(HandleOf(file.ReplacedHandle));
    if (file.Locked) UnlockFolder(*file.Where);
    ClearTextFileState(file);
}

// TextFile keeps names as the program's bytes; the folder keeps the path.
static std::wstring PathOf(const TextFile& file) { return file.Where->Path + WideFromBytes(file.Name); }
static std::string ShownPath(const TextFile& file) { return file.Where->Shown + file.Name; }

static void AttachOpenedFile(TextFile& file, HANDLE handle, const ResolvedName& opened, FileMode mode)
{
    DiscardFile(file);
    if (handle == INVALID_HANDLE_VALUE) return;
    if ((mode != FileMode::Reading || ReadsWaitForLocks()) && !LockForAction(*opened.Where)) {
        CloseHandle(handle);
        return;
    }
    file.Handle = Stored(handle);
    file.Where = opened.Where;
    file.Name = BytesFromWide(opened.Name);
    file.Mode = mode;
    if (mode == FileMode::Reading) file.Buffer.resize(ReadWindow);
}

void OpenForReading(TextFile& file, const Text& name)
{
    NoteFileAction("read", name);
    const ResolvedName resolved = ResolveNameFully(name);
    AttachOpenedFile(file, OpenRegular(resolved, GENERIC_READ, IoDirection::Reading), resolved, FileMode::Reading);
}

void OpenForWriting(TextFile& file, const Text& name)
{
    NoteFileAction("write", name);
    const ResolvedName resolved = ResolveNameFully(name);
    AttachOpenedFile(file, CreateForWriting(resolved), resolved, FileMode::Writing);
}

void OpenForCreating(TextFile& file, const Text& name)
{
    NoteFileAction("create", name);
    const ResolvedName resolved = ResolveNameFully(name);
    AttachOpenedFile(file, CreateNew(resolved), resolved, FileMode::Writing);
}

void OpenForAppending(TextFile& file, const Text& name)
{
    NoteFileAction("append to", name);
    const ResolvedName resolved = ResolveNameFully(name);
    // Without FILE_WRITE_DATA every write lands at the end of the file as it
    // is at that moment, so lines that the game appends meanwhile stay.
    const HANDLE handle = OpenRegular(resolved, FILE_READ_DATA | FILE_READ_ATTRIBUTES | FILE_APPEND_DATA | SYNCHRONIZE,
                                      IoDirection::Writing);
    AttachOpenedFile(file, handle, resolved, FileMode::Appending);
}

static bool ReadAt(HANDLE handle, char* buffer, std::size_t size, long long offset)
{
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD count = 0;
    if (size > 0 && !ReadFile(handle, buffer, static_cast<DWORD>(size), &count, &at)) {
        SetIoErrorFromLastError(IoDirection::Reading);
        return false;
    }
    if (count != size) {
        FailFileAction(100, "the file shrank while it was read");
        return false;
    }
    return true;
}

static bool LengthOf(HANDLE handle, long long& length)
{
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle, &size)) {
        SetIoErrorFromLastError(IoDirection::Reading);
        return false;
    }
    length = size.QuadPart;
    return true;
}

// A Ctrl-Z cut needs the right to write anywhere in the file, which the
// appending handle lacks: a second handle on the same file does it.
static bool CutAt(TextFile& file, long long end)
{
    const HANDLE cutter = CreateFileW(PathOf(file).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (cutter == INVALID_HANDLE_VALUE) {
        SetIoErrorFromLastError(IoDirection::Writing);
        return false;
    }
    FILE_END_OF_FILE_INFO info{};
    info.EndOfFile.QuadPart = end;
    const bool cut = SetFileInformationByHandle(cutter, FileEndOfFileInfo, &info, sizeof info);
    if (!cut) SetIoErrorFromLastError(IoDirection::Writing);
    CloseHandle(cutter);
    return cut;
}

// Appending, at the close: the end of the text as the file is now, after a
// Ctrl-Z cut, and a line end first where the last line has none. All of it
// goes in one write at the end of the file.
// The pending lines, written through a handle of the same file that may
// only append: a file server then writes them at the end of the file as it
// is there, whatever another machine appended meanwhile.
static bool WriteThroughAnAppendHandle(TextFile& file, HANDLE opened)
{
    const HANDLE append = CreateFileW(ApiPath(PathOf(file)).c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (append == INVALID_HANDLE_VALUE) {
        SetIoErrorFromLastError(IoDirection::Writing);
        return false;
    }
    // The name must still stand for the file that was looked at.
    BY_HANDLE_FILE_INFORMATION mine{};
    BY_HANDLE_FILE_INFORMATION named{};
    bool same = GetFileInformationByHandle(opened, &mine) && GetFileInformationByHandle(append, &named);
    if (!same) SetIoErrorFromLastError(IoDirection::Writing);
    else if (mine.dwVolumeSerialNumber != named.dwVolumeSerialNumber || mine.nFileIndexHigh != named.nFileIndexHigh
             || mine.nFileIndexLow != named.nFileIndexLow) {
        FailFileAction(5, "another file took its name while it was appended to");
        same = false;
    }
    const bool written = same && WriteWhole(append, file.Pending.data(), file.Pending.size()) && FlushToDisk(append);
    if (!CloseHandle(append) && written) {
        SetIoErrorFromLastError(IoDirection::Writing);
        return false;
    }
    return written;
}

static bool AppendPending(TextFile& file)
{
    const HANDLE handle = HandleOf(file.Handle);
    long long length = 0;
    if (!LengthOf(handle, length)) return false;
    long long end = length;
    const long long tailStart = length > AppendTailScan ? length - AppendTailScan : 0;
    char tail[AppendTailScan];
    const std::size_t tailSize = static_cast<std::size_t>(length - tailStart);
    if (!ReadAt(handle, tail, tailSize, tailStart)) return false;
    if (const void* cut = std::memchr(tail, CtrlZ, tailSize)) {
        end = tailStart + (static_cast<const char*>(cut) - tail);
        // What the text is ends at the mark: what stood after it is no part
        // of it. What others appended since the file was read is kept: read
        // right before the cut, it goes after the text again, before ours.
        long long now = 0;
        if (!LengthOf(handle, now)) return false;
        std::string appended(static_cast<std::size_t>(now > length ? now - length : 0), '\0');
        if (!appended.empty() && !ReadAt(handle, appended.data(), appended.size(), length)) return false;
        if (!CutAt(file, end)) return false;
        if (!appended.empty()) {
            // A line end of the text's own first, where its last line has none.
            char last = '\n';
            if (end > tailStart) last = tail[end - tailStart - 1];
            else if (end > 0 && !ReadAt(handle, &last, 1, end - 1)) return false;
            if (end > 0 && last != '\n' && last != '\r') appended.insert(0, "\r\n");
            file.Pending.insert(0, appended);
            end = -1;  // the line end is seen to: the text now ends with what was appended
        }
    }
    if (file.Pending.empty()) return true;
    if (end > 0) {
        char last = '\n';
        if (end > tailStart) last = tail[end - tailStart - 1];
        else if (!ReadAt(handle, &last, 1, end - 1)) return false;
        if (last != '\n' && last != '\r') file.Pending.insert(0, "\r\n");
    }
    const bool written = WriteThroughAnAppendHandle(file, handle);
    file.Pending.clear();
    return written;
}

static bool SameFile(HANDLE a, HANDLE b)
{
    BY_HANDLE_FILE_INFORMATION first{};
    BY_HANDLE_FILE_INFORMATION second{};
    return GetFileInformationByHandle(a, &first) && GetFileInformationByHandle(b, &second)
           && first.dwVolumeSerialNumber == second.dwVolumeSerialNumber && first.nFileIndexHigh == second.nFileIndexHigh
           && first.nFileIndexLow == second.nFileIndexLow;
}

void OpenForReplacing(TextFile& old, TextFile& replacement, const Text& name, const Text& temporaryName)
{
    NoteFileAction("replace", name);
    DiscardFile(old);
    DiscardFile(replacement);
    const ResolvedName target = ResolveNameFully(name);
    if (!LookupSucceeded(target, IoDirection::Reading)) return;
    if (target.Where == nullptr || !LockFolder(*target.Where)) return;
    replacement.Where = target.Where;
    replacement.Locked = true;

    long long length = 0;
    const HANDLE handle = OpenRegular(target, GENERIC_READ, IoDirection::Reading, &length);
    if (handle != INVALID_HANDLE_VALUE && (target.Attributes & FILE_ATTRIBUTE_READONLY) != 0)
        FailFileAction(5, "it is read-only");  // DOS's read-only file
    if (handle == INVALID_HANDLE_VALUE || PendingIoError() != 0) {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
        DiscardFile(replacement);
        return;
    }
    AttachOpenedFile(old, handle, target, FileMode::Reading);
    // Only what is there now is read: what arrives later is carried over
    // after the rename.
    old.ReadLeft = length;
    HANDLE duplicate = INVALID_HANDLE_VALUE;
    if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &duplicate, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        SetIoErrorFromLastError(IoDirection::Reading);
        DiscardFile(old);
        DiscardFile(replacement);
        return;
    }
    replacement.ReplacedHandle = Stored(duplicate);
    replacement.Replaces = BytesFromWide(target.Name);  // its spelling on disk, which the new file takes
    replacement.ReplacedLength = length;

    // A file left by an interrupted run goes first, read-only or not.
    const std::wstring temporary = WideFromBytes(temporaryName);
    const ResolvedName leftover = ResolveInFolder(target.Where, temporary);
    if (leftover.Exists) {
        NoteFileAction("delete", DescribeName(leftover));
        SetFileAttributesW(FullPath(leftover).c_str(), FILE_ATTRIBUTE_NORMAL);
        if (!DeleteFileW(FullPath(leftover).c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
            SetIoErrorFromLastError(IoDirection::Writing);
            DiscardFile(old);
            DiscardFile(replacement);
            return;
        }
    }
    ResolvedName fresh;
    fresh.Where = target.Where;
    fresh.Name = temporary;
    NoteFileAction("create", DescribeName(fresh));
    // Shared for deletion, so that MoveFileExW can give it the old name
    // while this handle stays open for what is carried over.
    const HANDLE created = CreateNew(fresh, GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE);
    if (created == INVALID_HANDLE_VALUE) {
        DiscardFile(old);
        DiscardFile(replacement);
        return;
    }
    replacement.Handle = Stored(created);
    replacement.Name = BytesFromWide(temporary);
    replacement.Mode = FileMode::Writing;
    replacement.Temporary = true;
}

// Lines that another program appended to the old file while it was read
// and rewritten: they follow the new text. They are taken just before the
// rename, since a file that is still open cannot be replaced everywhere
// (wine refuses it).
static bool CarryOverAppended(TextFile& replacement)
{
    std::vector<char> buffer(ReadWindow);
    long long offset = replacement.ReplacedLength;
    for (;;) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD count = 0;
        if (!ReadFile(HandleOf(replacement.ReplacedHandle), buffer.data(), static_cast<DWORD>(buffer.size()), &count, &at)
            && GetLastError() != ERROR_HANDLE_EOF) {
            SetIoErrorFromLastError(IoDirection::Reading);
            return false;
        }
        if (count == 0) return true;
        if (!WriteWhole(HandleOf(replacement.Handle), buffer.data(), count)) return false;
        offset += count;
    }
}

static bool KeepAttributes(HANDLE from, HANDLE to)
{
    // Archive, hidden and system go over; read-only was refused at the open.
    BY_HANDLE_FILE_INFORMATION old{};
    if (!GetFileInformationByHandle(from, &old)) {
        SetIoErrorFromLastError(IoDirection::Reading);
        return false;
    }
    FILE_BASIC_INFO basic{};
    const DWORD kept = old.dwFileAttributes
                       & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    basic.FileAttributes = kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL;
    if (!SetFileInformationByHandle(to, FileBasicInfo, &basic, sizeof basic)) {
        SetIoErrorFromLastError(IoDirection::Writing);
        return false;
    }
    return true;
}

// The name must still stand for the file that was read.
static bool StillNamed(const std::wstring& path, HANDLE read)
{
    const HANDLE named = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (named == INVALID_HANDLE_VALUE) {
        SetIoErrorFromLastError(IoDirection::Writing);
        return false;
    }
    const bool same = SameFile(named, read);
    CloseHandle(named);
    if (!same) FailFileAction(5, "another file took its name while it was read");
    return same;
}

// The old file is closed before the replacement moves over it here: the
// move needs it closed.
void ReleaseReplacedFiles() {}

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
    const std::wstring oldPath = where.Path + WideFromBytes(replacement.Replaces);
    const std::wstring newPath = where.Path + WideFromBytes(replacement.Name);
    NoteFileAction("replace", where.Shown + replacement.Replaces);
    const HANDLE handle = HandleOf(replacement.Handle);
    const HANDLE oldHandle = HandleOf(replacement.ReplacedHandle);
    const bool ready = FlushTextFile(replacement) && CarryOverAppended(replacement) && FlushToDisk(handle)
                       && KeepAttributes(oldHandle, handle) && StillNamed(oldPath, oldHandle);
    if (!ready) {
        DiscardFile(replacement);  // the old file stands as it was; the new one has no use
        return;
    }
    // Both files closed first: only a file that nobody holds open can be
    // replaced (Windows and wine refuse it even where the holder shares
    // deletion), and the new file must let go of its name.
    replacement.Handle = replacement.ReplacedHandle = -1;
    CloseHandle(oldHandle);
    const bool closed = CloseHandle(handle);
    if (!closed) SetIoErrorFromLastError(IoDirection::Writing);
    bool moved = false;
    try {
        moved = closed && MoveIntoPlace(ApiPath(newPath), ApiPath(oldPath), where.Shown + replacement.Replaces);
    } catch (...) {
        DeleteFileW(ApiPath(newPath).c_str());  // stopped while the old file was held: it stands as it was
        throw;
    }
    if (!moved) DeleteFileW(ApiPath(newPath).c_str());
    replacement.Temporary = false;
    DiscardFile(replacement);
}

bool RefillTextFile(TextFile& file)
{
    if (file.Where != nullptr) NoteFileAction("read", ShownPath(file));
    if (file.SourceDone) return false;
    std::size_t wanted = file.Buffer.size();
    if (file.ReadLeft >= 0 && static_cast<long long>(wanted) > file.ReadLeft) wanted = static_cast<std::size_t>(file.ReadLeft);
    DWORD count = 0;
    if (wanted > 0 && !ReadFile(HandleOf(file.Handle), file.Buffer.data(), static_cast<DWORD>(wanted), &count, nullptr)) {
        SetIoErrorFromLastError(IoDirection::Reading);
        count = 0;
    }
    if (count == 0) {
        file.SourceDone = true;
        file.Position = file.Filled = 0;
        return false;
    }
    file.Position = 0;
    file.Filled = count;
    if (file.ReadLeft >= 0) file.ReadLeft -= count;
    return true;
}

bool FlushTextFile(TextFile& file)
{
    if (file.Pending.empty()) return true;
    if (file.Where != nullptr) NoteFileAction("write", ShownPath(file));
    const bool written = WriteWhole(HandleOf(file.Handle), file.Pending.data(), file.Pending.size());
    file.Pending.clear();
    return written;
}

void CloseFile(TextFile& file)
{
    if (file.Mode == FileMode::Closed) {
        SetIoError(103);
        return;
    }
    bool good = PendingIoError() == 0;
    if (file.Where != nullptr)
        NoteFileAction(file.Mode == FileMode::Reading ? "read" : file.Mode == FileMode::Appending ? "append to" : "write",
                       ShownPath(file));
    if (good && file.Mode == FileMode::Writing) good = FlushTextFile(file);
    if (good && file.Mode == FileMode::Appending) {
        good = LockFolder(*file.Where);
        if (good) {
            good = AppendPending(file);
            UnlockFolder(*file.Where);
        }
    }
    if (good && file.Mode != FileMode::Reading) good = FlushToDisk(HandleOf(file.Handle));
    if (!good) {
        DiscardFile(file);  // what did not reach the file never will; a temporary file goes
        return;
    }
    const HANDLE handle = HandleOf(file.Handle);
    file.Handle = -1;
    file.Temporary = false;
    DiscardFile(file);
    if (!CloseHandle(handle)) SetIoErrorFromLastError(IoDirection::Writing);
}

// Written text taken back: the file is cut back to what is kept and written
// on from its new end.
bool CutWrittenFile(TextFile& file, long long count)
{
    if (file.Where != nullptr) NoteFileAction("write", ShownPath(file));
    const HANDLE handle = HandleOf(file.Handle);
    LARGE_INTEGER written{};
    LARGE_INTEGER kept{};
    if (!SetFilePointerEx(handle, kept, &written, FILE_CURRENT)) {
        SetIoErrorFromLastError(IoDirection::Writing);
        return false;
    }
    kept.QuadPart = written.QuadPart - count;
    if (!SetFilePointerEx(handle, kept, nullptr, FILE_BEGIN) || !SetEndOfFile(handle)) {
        SetIoErrorFromLastError(IoDirection::Writing);
        return false;
    }
    return true;
}
