// A file read for the diff: any range of its bytes can be had again, a
// block at a time, while only a few blocks of it are held. The diff keeps
// offsets of lines, never the lines, and takes their bytes from here when it
// compares or shows them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "runtime/files.h"
#include "runtime/text.h"

constexpr std::size_t DiffBlockSize = 64 * 1024;
constexpr std::size_t DiffBlocksHeld = 16;

struct DiffBlock {
    long long Start = -1;  // where in the file; -1: holds nothing
    std::size_t Filled = 0;
    std::uint64_t Used = 0;  // when last used, for the choice of a block to read anew
    std::vector<char> Bytes;
};

struct DiffSource {
    Text Name;
    bool There = false;     // the file can be read (else it has no bytes)
    long long Size = -1;    // as the first pass found it; -1 until then
    // The file, read on from Position. The file layer reads on where it
    // stands: a block before Position is read by opening the file again
    // and reading up to it.
    ByteFile File;
    bool Open = false;
    long long Position = 0;
    DiffBlock Blocks[DiffBlocksHeld];
    std::uint64_t Clock = 0;
    DiffSource() = default;
    DiffSource(const DiffSource&) = delete;
    DiffSource& operator=(const DiffSource&) = delete;
};

// `name`, as there or not; nothing is read yet.
void OpenDiffSource(DiffSource& source, const Text& name);
// Lets go of the file; its close is checked.
void CloseDiffSource(DiffSource& source);
// The bytes from `at` to the end of the block that holds it, no further than
// Size once that is known: empty at the end of the file (or past it). They
// stay until the next call for the same source, which may read another
// block into their place. Every read is checked.
std::string_view DiffBytesAt(DiffSource& source, long long at);

// Whether `length` bytes from `at` in `one` are those from `otherAt` in `other`.
bool SameDiffBytes(DiffSource& one, long long at, DiffSource& other, long long otherAt, long long length);
// Just past the first line feed at or after `at`, before `limit`; `limit`
// when there is none (or the file holds fewer bytes than it said).
long long DiffLineEnd(DiffSource& source, long long at, long long limit);
// The line feeds in [from, to).
long long DiffLineFeeds(DiffSource& source, long long from, long long to);
// Line feeds in `bytes`, eight at a time.
std::size_t LineFeedsIn(std::string_view bytes);
