// The program's diff as it was before it streamed, which held every line
// from the first difference on: the output the streamed diff must equal
// wherever that one matched the lines whole.
#pragma once

#include <string>

#include "runtime/text.h"

std::string WholeFileDiff(const std::string& shown, const Text& oldName, const Text& newName);
