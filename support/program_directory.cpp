// The program's directory: its own path without the file's name.
#include "support/program_directory.h"

#include "runtime/failure.h"
#include "runtime/host.h"

Text ProgramDirectory()
{
    const Text path = ProgramPath();
    if (path.empty()) return path;
    const std::size_t separator = path.find_last_of("/\\");
    if (separator == Text::npos) {
        SetIoError(2);  // no folder to be had: better stopped than a made-up one
        return Text();
    }
    return path.substr(0, separator + 1);
}
