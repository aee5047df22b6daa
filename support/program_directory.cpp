// The program's directory: its own path without the file's name.
#include "support/program_directory.h"

#include "runtime/host.h"

Text ProgramDirectory() { return ProgramFolder(); }
