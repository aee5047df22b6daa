// The program's own directory, derived from the path it was started under.
#pragma once

#include "runtime/text.h"

// The program path without its last (length of `name`) characters, ending in
// a separator.
Text ProgramDirectory(const Text& name);
