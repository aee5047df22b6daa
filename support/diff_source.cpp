// The diff's reading of a file: blocks kept by when they were last used, a
// block not held read from where the file stands, or from the file opened
// again when it lies behind.
#include "support/diff_source.h"

#include <algorithm>
#include <cstring>

#include "runtime/failure.h"
#include "support/file_compare.h"

void OpenDiffSource(DiffSource& source, const Text& name)
{
    source.Name = name;
    source.There = FileCanBeRead(name);
    source.Size = source.There ? -1 : 0;
}

void CloseDiffSource(DiffSource& source)
{
    if (!source.Open) return;
    source.Open = false;
    CloseBytes(source.File);
    CheckIo();
}

// Reads the block that starts at `start` into `block`.
static void ReadBlock(DiffSource& source, DiffBlock& block, long long start)
{
    block.Bytes.resize(DiffBlockSize);
    block.Start = -1;
    if (!source.Open || source.Position > start) {
        if (source.Open) CloseBytes(source.File);
        source.Open = false;
        CheckIo();
        OpenBytesForReading(source.File, source.Name);
        CheckIo();
        source.Open = true;
        source.Position = 0;
    }
    while (source.Position < start) {
        const std::size_t wanted = static_cast<std::size_t>(std::min<long long>(start - source.Position, DiffBlockSize));
        const std::size_t got = ReadFull(source.File, block.Bytes.data(), wanted);
        source.Position += static_cast<long long>(got);
        if (got < wanted) break;  // the file is shorter than it was
    }
    block.Filled = source.Position == start ? ReadFull(source.File, block.Bytes.data(), DiffBlockSize) : 0;
    source.Position += static_cast<long long>(block.Filled);
    block.Start = start;
}

std::string_view DiffBytesAt(DiffSource& source, long long at)
{
    if (!source.There || at < 0 || (source.Size >= 0 && at >= source.Size)) return {};
    const long long start = at - at % static_cast<long long>(DiffBlockSize);
    DiffBlock* found = nullptr;
    for (DiffBlock& block : source.Blocks)
        if (block.Start == start) found = &block;
    if (found == nullptr) {
        found = &source.Blocks[0];
        for (DiffBlock& block : source.Blocks)
            if (block.Used < found->Used) found = &block;
        ReadBlock(source, *found, start);
    }
    found->Used = ++source.Clock;
    long long end = found->Start + static_cast<long long>(found->Filled);
    if (source.Size >= 0) end = std::min(end, source.Size);
    if (at >= end) return {};
    return std::string_view(found->Bytes.data() + (at - start), static_cast<std::size_t>(end - at));
}

bool SameDiffBytes(DiffSource& one, long long at, DiffSource& other, long long otherAt, long long length)
{
    while (length > 0) {
        const std::string_view a = DiffBytesAt(one, at);
        const std::string_view b = DiffBytesAt(other, otherAt);
        const std::size_t count = static_cast<std::size_t>(std::min<long long>({static_cast<long long>(a.size()),
                                                                                 static_cast<long long>(b.size()), length}));
        if (count == 0 || std::memcmp(a.data(), b.data(), count) != 0) return false;
        at += static_cast<long long>(count);
        otherAt += static_cast<long long>(count);
        length -= static_cast<long long>(count);
    }
    return true;
}

long long DiffLineEnd(DiffSource& source, long long at, long long limit)
{
    while (at < limit) {
        std::string_view bytes = DiffBytesAt(source, at);
        if (bytes.empty()) return limit;
        if (static_cast<long long>(bytes.size()) > limit - at) bytes = bytes.substr(0, static_cast<std::size_t>(limit - at));
        if (const void* feed = std::memchr(bytes.data(), '\n', bytes.size()))
            return at + (static_cast<const char*>(feed) - bytes.data()) + 1;
        at += static_cast<long long>(bytes.size());
    }
    return limit;
}

std::size_t LineFeedsIn(std::string_view bytes)
{
    // A byte of a word that is a line feed becomes zero when the word is
    // taken with line feeds; a zero byte is the one whose high bit stays
    // clear once 0x7F is added to its low bits and the byte is or-ed in.
    // The flags, one in each byte, are added up by a multiplication: no
    // count of bits that every processor has.
    constexpr std::uint64_t feeds = 0x0A0A0A0A0A0A0A0Aull;
    constexpr std::uint64_t low = 0x7F7F7F7F7F7F7F7Full;
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    std::size_t count = 0;
    std::size_t at = 0;
    for (; at + 8 <= bytes.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + at, 8);
        const std::uint64_t x = word ^ feeds;
        const std::uint64_t zero = ~((((x & low) + low) | x) | low);
        count += static_cast<std::size_t>(((zero >> 7) * ones) >> 56);
    }
    for (; at < bytes.size(); ++at) count += bytes[at] == '\n' ? 1 : 0;
    return count;
}

long long DiffLineFeeds(DiffSource& source, long long from, long long to)
{
    long long count = 0;
    while (from < to) {
        std::string_view bytes = DiffBytesAt(source, from);
        if (bytes.empty()) break;
        if (static_cast<long long>(bytes.size()) > to - from) bytes = bytes.substr(0, static_cast<std::size_t>(to - from));
        count += static_cast<long long>(LineFeedsIn(bytes));
        from += static_cast<long long>(bytes.size());
    }
    return count;
}
