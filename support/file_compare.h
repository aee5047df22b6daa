// Two files compared byte for byte, and a file told from text.
#pragma once

#include "runtime/text.h"

// Whether the two files hold the same bytes (two files that are not there
// do); read side by side, every read checked.
bool FilesHoldSameBytes(const Text& first, const Text& second);
// Whether the file holds a NUL byte: no text file does.
bool FileHoldsNul(const Text& name);
