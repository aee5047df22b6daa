// Files read side by side, or through, a window at a time: for the dry
// run's report and diff, below both.
#include "support/file_compare.h"

#include <cstring>

#include "runtime/failure.h"
#include "runtime/files.h"

std::size_t ReadFull(ByteFile& file, char* buffer, std::size_t size)
{
    std::size_t got = 0;
    // One read may give fewer bytes than asked, so reading goes on until the buffer is full; only
    // a count of 0 is taken as the end.
    while (got < size) {
        const std::size_t count = ReadBytes(file, buffer + got, size - got);
        CheckIo();
        if (count == 0) break;
        got += count;
    }
    return got;
}

bool FilesHoldSameBytes(const Text& first, const Text& second)
{
    const bool firstThere = FileCanBeRead(first);
    const bool secondThere = FileCanBeRead(second);
    // Neither readable gives true, just one readable gives false; nothing is opened in either
    // case.
    if (!firstThere || !secondThere) return firstThere == secondThere;
    ByteFile a;
    ByteFile b;
    OpenBytesForReading(a, first);
    CheckIo();
    OpenBytesForReading(b, second);
    CheckIo();
    // Static keeps 128 KiB off the stack, but all calls share these buffers, so two must not run
    // at once.
    static char one[64 * 1024], other[64 * 1024];
    bool same = true;
    for (;;) {
        // ReadFull keeps both windows aligned: a short read in mid-file would otherwise pass for a
        // difference.
        const std::size_t count = ReadFull(a, one, sizeof one);
        const std::size_t otherCount = ReadFull(b, other, sizeof other);
        if (count != otherCount || std::memcmp(one, other, count) != 0) {
            same = false;
            break;
        }
        // Counts are equal here, so a short window ends both files. Two equal files of exactly
        // 65536 bytes take a second round, with 0 bytes each.
        if (count < sizeof one) break;
    }
    CloseBytes(a);
    CheckIo();
    CloseBytes(b);
    CheckIo();
    return same;
}

bool FileHoldsNul(const Text& name)
{
    if (!FileCanBeRead(name)) return false;
    ByteFile file;
    OpenBytesForReading(file, name);
    CheckIo();
    static char buffer[64 * 1024];
    bool nul = false;
    for (;;) {
        // Windows need not line up with another file's here, so partial reads will do.
        const std::size_t count = ReadBytes(file, buffer, sizeof buffer);
        CheckIo();
        if (count == 0) break;
        if (std::memchr(buffer, '\0', count) != nullptr) {
            nul = true;
            break;
        }
    }
    CloseBytes(file);
    CheckIo();
    return nul;
}
