// The program's directory: its own path with the file name's length cut off.
#include "support/program_directory.h"

#include "runtime/host.h"

Text ProgramDirectory(const Text& name)
{
    Text path = ProgramPath();
    // Only the count of characters is taken from the name, not its spelling.
    if (path.size() >= name.size()) path.erase(path.size() - name.size());
    if (path.empty() || (path.back() != '/' && path.back() != '\\')) path += '/';
    return path;
}
