// The open text file's record on POSIX, kept below the rest of the text
// files (text_files.cpp, appending.cpp, replacement.cpp), which call it and
// which it never calls: a file attached to its handle, its pending text
// written, its handles and folder lock let go (an unmade replacement
// removed), and reads at an offset. FlushTextFile serves the line writing
// of runtime/textfile.cpp too, and DiscardFile the program's stops.
#include "runtime/posix/text_file_parts.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/failure.h"
#include "runtime/file_action.h"
#include "runtime/posix/shares.h"
#include "runtime/text_file_system.h"

TextFile::~TextFile() { DiscardFile(*this); }

// A replacement that was not made goes again, if the name is still ours.
static void RemoveTemporary(TextFile& file)
{
    struct stat mine{};
    struct stat named{};
    if (fstat(file.Handle, &mine) == 0
        && fstatat(file.Where->Handle, file.Name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0
        && mine.st_dev == named.st_dev && mine.st_ino == named.st_ino) {
        unlinkat(file.Where->Handle, file.Name.c_str(), 0);
        ForgetFolderListing(*file.Where);
    }
}

// Closes without writing what is pending: the state after a stop.
void DiscardFile(TextFile& file)
{
    file.Ahead.reset();  // the thread reading ahead is gone before the descriptor closes
    if (file.Handle >= 0) {
        if (file.Temporary && file.Mode != FileMode::Closed) RemoveTemporary(file);
        close(file.Handle);
    }
    if (file.ReplacedHandle >= 0) close(file.ReplacedHandle);
    if (file.Locked) UnlockFolder(*file.Where);
    ClearTextFileState(file);
}

void AttachOpenedFile(TextFile& file, int handle, const ResolvedName& opened, FileMode mode, const Text& given)
{
    DiscardFile(file);
    if (handle < 0) return;
    file.Given = given;
    file.Handle = handle;
    file.Where = opened.Where;
    file.Name = opened.Name;
    file.Mode = mode;
    if (mode == FileMode::Reading) file.Buffer.resize(ReadWindow);
}

ssize_t ReadSomeAt(int handle, char* buffer, std::size_t size, long long offset)
{
    ssize_t count;
    int waited = 0;
    do {
        count = pread(handle, buffer, size, offset);
    } while (count < 0 && (errno == EINTR || WaitOutShareRefusal(handle, errno, waited)));
    return count;
}

bool FlushTextFile(TextFile& file)
{
    if (file.Pending.empty()) return true;
    if (file.Where != nullptr) NoteFileAction("write", file.Where->Path + file.Name);
    // Written as the folder's owner: the owner's quota and the blocks kept
    // for root count as they would for the owner.
    ActingIn owner(file);
    const bool written = owner.Acting && WriteWhole(file.Handle, file.Pending.data(), file.Pending.size());
    file.Pending.clear();
    return written;
}

bool LengthNow(int handle, const Folder& where, long long& length)
{
    if (ShareOfFolder(where.Handle, where.Device).Network) return LengthFromServer(handle, length);
    struct stat now{};
    if (fstat(handle, &now) != 0) return false;
    length = now.st_size;
    return true;
}

bool AppendWhole(int handle, const Folder& where, const char* buffer, std::size_t size)
{
    // Looking at the length from the server brings this machine's idea of
    // it up to date, which is where the kernel then puts the write.
    long long length = 0;
    if (ShareOfFolder(where.Handle, where.Device).Network && !LengthFromServer(handle, length)) {
        SetIoErrorFromErrno(IoDirection::Writing);
        return false;
    }
    return WriteWhole(handle, buffer, size);
}
