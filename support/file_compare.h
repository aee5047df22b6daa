// Two files compared byte for byte, and a file told from text.
#pragma once

#include <cstddef>

#include "runtime/text.h"

struct ByteFile;

// As many bytes as `size` into `buffer`, short only at the end of the file;
// every read checked.
std::size_t ReadFull(ByteFile& file, char* buffer, std::size_t size);

// Whether the two files hold the same bytes (two files that are not there
// do); read side by side, every read checked.
bool FilesHoldSameBytes(const Text& first, const Text& second);
// Whether the file holds a NUL byte: no text file does.
bool FileHoldsNul(const Text& name);
