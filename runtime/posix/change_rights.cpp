// Whether a change could be made, asked of the kernel as whom the program
// acts as in the file's folder, without making it: what a dry run tells.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "runtime/dos_errors.h"
#include "runtime/failure.h"
#include "runtime/files.h"
#include "runtime/posix/identity.h"
#include "runtime/posix/name_lookup.h"

bool ChangeWouldBeAllowed(const Text& name, bool appending, const std::string& shown)
{
    const ResolvedName resolved = ResolveNameFully(name);
    // A walk that fails fails the change itself, which then says why.
    if (resolved.Where == nullptr) return true;
    const Folder& where = *resolved.Where;
    int error = 0;
    {
        ActingAs owner(where.ActAs, where.ActAsGroup);
        if (!owner.Acting) return false;  // left pending by the switch
        const bool fileItself = appending && resolved.Exists;
        if (faccessat(where.Handle, fileItself ? resolved.Name.c_str() : ".", fileItself ? W_OK : W_OK | X_OK, AT_EACCESS) != 0)
            error = errno;
    }
    if (error == 0) return true;
    SetIoErrorBecause(DosErrorFor(error, IoDirection::Writing), shown + ": would fail: " + std::strerror(error));
    return false;
}
