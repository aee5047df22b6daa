// Whether a change could be made, without making it: what a dry run tells.
// Windows keeps no owner's rights that the program acts under; what it
// refuses a program is a file marked read-only.
#include <windows.h>

#include "runtime/failure.h"
#include "runtime/files.h"
#include "runtime/windows/file_system.h"

bool ChangeWouldBeAllowed(const Text& name, bool appending, const std::string& shown)
{
    const ResolvedName resolved = ResolveNameFully(name);
    if (resolved.Where == nullptr || !resolved.Exists) return true;
    if (!appending || !(resolved.Attributes & FILE_ATTRIBUTE_READONLY)) return true;
    SetIoErrorBecause(5, shown + ": would fail: Access is denied");
    return false;
}
