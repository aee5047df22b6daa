// The program's own directory, derived from the path of the program file.
#pragma once

#include "runtime/text.h"

// The folder of the program file, ending in a separator, whatever the file is
// called. When the program file cannot be found, the code is left pending
// and the text is empty.
Text ProgramDirectory();
