// The plain-line rule over a window of the add-on list, 64 bytes at a time: the line
// feeds and every byte that makes its line need more than its number shown,
// as bit masks, found 16 or 32 bytes to a comparison where the processor
// can, each byte beside the ones before and after it.
#include "hostfiles/plain_blocks.h"

#include <algorithm>
#include <array>
#include <bit>

// Kept before its callers here, so that the passes have it inline.
std::size_t BitCount(std::uint64_t bits)
{
    bits -= (bits >> 1) & 0x5555555555555555u;
    bits = (bits & 0x3333333333333333u) + ((bits >> 2) & 0x3333333333333333u);
    bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<std::size_t>((bits * 0x0101010101010101u) >> 56);
}

namespace {

constexpr std::size_t NoStop = ~std::size_t{0};

// Takes in the masks of block `block`, which holds `feedCount` line feeds:
// false, with Plain set, once the plain lines end in it. `lineStart` is
// where the line that the block goes on with started. Within 64 bytes two
// line feeds are never further apart than a plain line is long: only the
// first of a block can end a long one.
inline bool TakeBlock(ListWindow& lines, std::size_t& lineStart, std::size_t block, std::uint64_t feeds,
                      std::size_t feedCount, std::uint64_t trouble)
{
    lines.LineFeeds[block] = feeds;
    lines.FeedsBefore[block + 1] = static_cast<std::uint32_t>(lines.FeedsBefore[block] + feedCount);
    std::size_t stop = trouble != 0 ? block * 64 + static_cast<std::size_t>(std::countr_zero(trouble)) : NoStop;
    if (feeds != 0) {
        const std::size_t firstFeed = block * 64 + static_cast<std::size_t>(std::countr_zero(feeds));
        if (firstFeed < stop && firstFeed - lineStart > PlainLineLength) stop = lineStart;
        lineStart = block * 64 + 64 - static_cast<std::size_t>(std::countl_zero(feeds));
    }
    if (stop == NoStop) return true;
    lines.Plain = stop;
    return false;
}

// The rule byte by byte, for `count` bytes; `before` and `after` are the
// bytes on either side, -1 outside the window: the window starts a line,
// and what stands last in it is not a whole line.
void MasksOf(const unsigned char* bytes, std::size_t count, int before, int after, PlainFor use, std::uint64_t& feeds,
             std::uint64_t& trouble)
{
    feeds = trouble = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const int c = bytes[i];
        const int previous = i > 0 ? bytes[i - 1] : before;
        const int next = i + 1 < count ? bytes[i + 1] : after;
        const std::uint64_t bit = std::uint64_t{1} << i;
        if (c == '\n') feeds |= bit;
        const bool lineEnd = c == '\n' || (c == '\r' && next == '\n');
        if ((c < ' ' && !lineEnd) || (c | 0x20) == 'z' || (c == '`' && (next < ' ' || (next | 0x20) == 'c' || next == 'r'))
            || (use == PlainFor::Scan && c == ';') || (use == PlainFor::Listing && c == '\n' && previous != '\r'))
            trouble |= bit;
    }
}

// Blocks [first, last), the bytes on either side of them readable: false
// once the plain lines end in one.
bool TakeBlocksByBytes(const unsigned char* bytes, std::size_t first, std::size_t last, PlainFor use,
                                        ListWindow& lines, std::size_t& lineStart)
{
    for (std::size_t block = first; block < last; ++block) {
        const unsigned char* at = bytes + block * 64;
        std::uint64_t feeds, trouble;
        MasksOf(at, 64, at[-1], at[64], use, feeds, trouble);
        if (!TakeBlock(lines, lineStart, block, feeds, BitCount(feeds), trouble)) return false;
    }
    return true;
}

#if defined(__SSE2__)
std::uint64_t LaneBits(__m128i lanes, int lane)
{
    return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(lanes))} << (16 * lane);
}

bool TakeBlocksSse2(const unsigned char* bytes, std::size_t first, std::size_t last, PlainFor use, ListWindow& lines,
                    std::size_t& lineStart)
{
    const __m128i lineFeed = _mm_set1_epi8('\n');
    const __m128i carriageReturn = _mm_set1_epi8('\r');
    const __m128i lastControl = _mm_set1_epi8(' ' - 1);
    const __m128i caseBit = _mm_set1_epi8(0x20);
    const __m128i z = _mm_set1_epi8('z');
    const __m128i backquote = _mm_set1_epi8('`');
    const __m128i c = _mm_set1_epi8('c');
    const __m128i r = _mm_set1_epi8('r');
    const __m128i semicolon = _mm_set1_epi8(';');
    const bool scan = use == PlainFor::Scan;
    for (std::size_t block = first; block < last; ++block) {
        std::uint64_t feeds = 0;
        __m128i lanes[4];
        for (int lane = 0; lane < 4; ++lane) {
            const unsigned char* at = bytes + block * 64 + lane * 16;
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
            const __m128i lf = _mm_cmpeq_epi8(v, lineFeed);
            const __m128i crLf = _mm_and_si128(_mm_cmpeq_epi8(v, carriageReturn), _mm_cmpeq_epi8(next, lineFeed));
            const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, lastControl), v);
            const __m128i codeAfter = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(next, caseBit), c), _mm_cmpeq_epi8(next, r)),
                _mm_cmpeq_epi8(_mm_min_epu8(next, lastControl), next));
            __m128i t = _mm_andnot_si128(_mm_or_si128(lf, crLf), control);
            t = _mm_or_si128(t, _mm_cmpeq_epi8(_mm_or_si128(v, caseBit), z));
            t = _mm_or_si128(t, _mm_and_si128(_mm_cmpeq_epi8(v, backquote), codeAfter));
            if (scan) {
                t = _mm_or_si128(t, _mm_cmpeq_epi8(v, semicolon));
            } else {
                const __m128i previous = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at - 1));
                t = _mm_or_si128(t, _mm_andnot_si128(_mm_cmpeq_epi8(previous, carriageReturn), lf));
            }
            feeds |= LaneBits(lf, lane);
            lanes[lane] = t;
        }
        const __m128i any = _mm_or_si128(_mm_or_si128(lanes[0], lanes[1]), _mm_or_si128(lanes[2], lanes[3]));
        const std::uint64_t trouble = _mm_movemask_epi8(any) == 0
                                          ? 0
                                          : LaneBits(lanes[0], 0) | LaneBits(lanes[1], 1) | LaneBits(lanes[2], 2) | LaneBits(lanes[3], 3);
        if (!TakeBlock(lines, lineStart, block, feeds, BitCount(feeds), trouble)) return false;
    }
    return true;
}
#endif

#if defined(ZORLA_AVX2)

// The rule for one block, 32 bytes to a comparison, on a processor that has
// AVX2 (and with it the bit counts that came before it).
ZORLA_AVX2_TARGET inline void ExactMasksAvx2(const unsigned char* block, bool scan, std::uint64_t& feeds,
                                             std::uint64_t& trouble)
{
    const __m256i lineFeed = _mm256_set1_epi8('\n');
    const __m256i carriageReturn = _mm256_set1_epi8('\r');
    const __m256i lastControl = _mm256_set1_epi8(' ' - 1);
    const __m256i caseBit = _mm256_set1_epi8(0x20);
    const __m256i z = _mm256_set1_epi8('z');
    const __m256i backquote = _mm256_set1_epi8('`');
    const __m256i c = _mm256_set1_epi8('c');
    const __m256i r = _mm256_set1_epi8('r');
    const __m256i semicolon = _mm256_set1_epi8(';');
    feeds = trouble = 0;
    for (int lane = 0; lane < 2; ++lane) {
        const unsigned char* at = block + lane * 32;
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1));
        const __m256i lf = _mm256_cmpeq_epi8(v, lineFeed);
        const __m256i crLf = _mm256_and_si256(_mm256_cmpeq_epi8(v, carriageReturn), _mm256_cmpeq_epi8(next, lineFeed));
        const __m256i control = _mm256_cmpeq_epi8(_mm256_min_epu8(v, lastControl), v);
        const __m256i codeAfter = _mm256_or_si256(
            _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_or_si256(next, caseBit), c), _mm256_cmpeq_epi8(next, r)),
            _mm256_cmpeq_epi8(_mm256_min_epu8(next, lastControl), next));
        __m256i t = _mm256_andnot_si256(_mm256_or_si256(lf, crLf), control);
        t = _mm256_or_si256(t, _mm256_cmpeq_epi8(_mm256_or_si256(v, caseBit), z));
        t = _mm256_or_si256(t, _mm256_and_si256(_mm256_cmpeq_epi8(v, backquote), codeAfter));
        if (scan) {
            t = _mm256_or_si256(t, _mm256_cmpeq_epi8(v, semicolon));
        } else {
            const __m256i previous = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at - 1));
            t = _mm256_or_si256(t, _mm256_andnot_si256(_mm256_cmpeq_epi8(previous, carriageReturn), lf));
        }
        feeds |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(lf))} << (32 * lane);
        trouble |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(t))} << (32 * lane);
    }
}

// Bits of the class that QuickLook gives a byte: each is set for the bytes
// of one low half (bits 0-3) and one high half (bits 4-7) of the byte, so
// that a byte's class is the class of its low half and that of its high
// half, from one table each.
enum : std::uint8_t {
    ControlButCrLf = 1,    // 00-1F but 0A, 0D (line ends) and 1A, 1D (the next two)
    ZOrCtrlZ = 2,          // 1A, 5A, 7A
    Control1D = 4,         // 1D
    Semicolon = 8,         // 3B, for the scan alone
    AnyControl = 16,       // 00-1F
    LetterC = 32,          // 43, 63
    LetterR = 64,          // 72
    ByItself = ControlButCrLf | ZOrCtrlZ | Control1D | Semicolon,  // a byte that needs more wherever it stands
};

// The class tables, by the low half and by the high half of a byte.
constexpr std::array<std::uint8_t, 16> ClassOfLowHalf(bool scan)
{
    std::array<std::uint8_t, 16> t{};
    for (int low = 0; low < 16; ++low) {
        t[low] = AnyControl;
        if (low != 0xA && low != 0xD) t[low] |= ControlButCrLf;
        if (low == 0xA) t[low] |= ZOrCtrlZ;
        if (low == 0xD) t[low] |= Control1D;
        if (low == 0xB && scan) t[low] |= Semicolon;
        if (low == 3) t[low] |= LetterC;
        if (low == 2) t[low] |= LetterR;
    }
    return t;
}

constexpr std::array<std::uint8_t, 16> ClassOfHighHalf()
{
    std::array<std::uint8_t, 16> t{};
    t[0] = ControlButCrLf | AnyControl;
    t[1] = ControlButCrLf | ZOrCtrlZ | Control1D | AnyControl;
    t[3] = Semicolon;
    t[4] = LetterC;
    t[5] = ZOrCtrlZ;
    t[6] = LetterC;
    t[7] = ZOrCtrlZ | LetterR;
    return t;
}

ZORLA_AVX2_TARGET inline __m256i TableOf(const std::array<std::uint8_t, 16>& t)
{
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t.data())));
}

// What the quick look finds in 32 bytes: their line feeds, and a vector
// that is not zero where one of them may make its line need more.
struct QuickLane {
    std::uint32_t Feeds;
    __m256i Doubt;
};

template <bool Scan>
ZORLA_AVX2_TARGET inline QuickLane QuickLook(const unsigned char* from, __m256i lowTable, __m256i highTable)
{
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 1));
    const __m256i lf = _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n'));
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(next, 4), _mm256_set1_epi8(0x0F));
    const __m256i classes = _mm256_and_si256(_mm256_shuffle_epi8(lowTable, next), _mm256_shuffle_epi8(highTable, high));
    // After a backquote every class counts (a control character, a C or an R makes it a
    // code that needs more); elsewhere only those of the bytes that need more by themselves.
    const __m256i counted = _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('`')), _mm256_set1_epi8(static_cast<char>(ByItself)));
    __m256i doubt = _mm256_and_si256(classes, counted);
    const __m256i loneCr = _mm256_andnot_si256(_mm256_cmpeq_epi8(next, _mm256_set1_epi8('\n')), _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\r')));
    doubt = _mm256_or_si256(doubt, loneCr);
    if constexpr (!Scan) {
        const __m256i previous = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from - 1));
        doubt = _mm256_or_si256(doubt, _mm256_andnot_si256(_mm256_cmpeq_epi8(previous, _mm256_set1_epi8('\r')), lf));
    }
    return {static_cast<std::uint32_t>(_mm256_movemask_epi8(lf)), doubt};
}

// The pass, on a processor that has AVX2. Most blocks of a list need
// nothing but their line feeds: a quick look at each finds its line feeds
// and whether any byte in it may make its line need more, that is a byte
// that does so wherever it stands, a CR without LF after it, or a
// backquote before a control character, a C or an R; only a block where
// the quick look finds one is looked at by the rule itself. The quick look
// tells the bytes by their class: the classes of the bytes after each
// (bytes 1 to 64 of the block) and which of the block's bytes are
// backquotes and CRs. A byte of the first kind that stands first in a
// block is thus seen in the block before: the first block of all, and the
// block after one that the quick look stopped at, are looked at by the rule.
template <bool Scan>
ZORLA_AVX2_TARGET bool TakeBlocksAvx2(const unsigned char* bytes, std::size_t first, std::size_t last, ListWindow& lines,
                                      std::size_t& lineStart)
{
    const __m256i lowTable = TableOf(ClassOfLowHalf(Scan));
    const __m256i highTable = TableOf(ClassOfHighHalf());
    bool byRule = true;
    // Kept here rather than in `lines`, whose stores the compiler cannot
    // tell from them: each block would wait for the one before. `reach` is
    // how far the line that goes on into the block started before it.
    std::uint32_t before = lines.FeedsBefore[first];
    std::size_t reach = first * 64 - lineStart;
    for (std::size_t block = first; block < last; ++block) {
        const unsigned char* at = bytes + block * 64;
        const QuickLane low = QuickLook<Scan>(at, lowTable, highTable);
        const QuickLane high = QuickLook<Scan>(at + 32, lowTable, highTable);
        std::uint64_t feeds = low.Feeds | std::uint64_t{high.Feeds} << 32;
        const __m256i any = _mm256_or_si256(low.Doubt, high.Doubt);
        const bool doubtful = !_mm256_testz_si256(any, any);
        if (byRule || doubtful) [[unlikely]] {
            std::uint64_t trouble;
            ExactMasksAvx2(at, Scan, feeds, trouble);
            if (trouble != 0) {
                lines.FeedsBefore[block] = before;
                lineStart = block * 64 - reach;
                return TakeBlock(lines, lineStart, block, feeds, static_cast<std::size_t>(_mm_popcnt_u64(feeds)), trouble);
            }
        }
        byRule = doubtful;
        lines.LineFeeds[block] = feeds;
        lines.FeedsBefore[block] = before;
        before += static_cast<std::uint32_t>(_mm_popcnt_u64(feeds));
        // As TakeBlock: only the first line feed of a block can end a long
        // line. Without one the count is 64, and the line goes on.
        if (_tzcnt_u64(feeds) + reach > PlainLineLength && feeds != 0) [[unlikely]] {
            lines.FeedsBefore[block + 1] = before;
            lines.Plain = lineStart = block * 64 - reach;
            return false;
        }
        reach = feeds != 0 ? _lzcnt_u64(feeds) : reach + 64;
    }
    lines.FeedsBefore[last] = before;
    lineStart = last * 64 - reach;
    return true;
}
#endif

}  // namespace

// One block whose bytes on one side are not in the window (the first and
// the last): false once the plain lines end in it. Byte by byte, or where
// the processor has AVX2 from a copy of it between bytes that stand for
// those outside the window: a NUL is, as they are, neither a CR nor an LF
// and ends a code.
bool TakeEdgeBlock(const unsigned char* bytes, std::size_t size, std::size_t block, PlainFor use, ListWindow& lines,
                   std::size_t& lineStart, PassWidth width)
{
    const std::size_t base = block * 64;
    const std::size_t count = std::min<std::size_t>(64, size - base);
    std::uint64_t feeds, trouble;
#if defined(ZORLA_AVX2)
    if (width == PassWidth::ThirtyTwo) {
        unsigned char copy[66] = {};
        if (base > 0) copy[0] = bytes[base - 1];
        std::copy(bytes + base, bytes + base + count, copy + 1);
        if (base + count < size) copy[count + 1] = bytes[base + count];
        ExactMasksAvx2(copy + 1, use == PlainFor::Scan, feeds, trouble);
        if (count < 64) {
            const std::uint64_t within = (std::uint64_t{1} << count) - 1;
            feeds &= within;
            trouble &= within;
        }
        return TakeBlock(lines, lineStart, block, feeds, BitCount(feeds), trouble);
    }
#endif
    (void)width;
    MasksOf(bytes + base, count, base > 0 ? bytes[base - 1] : -1, base + count < size ? bytes[base + count] : -1, use,
            feeds, trouble);
    return TakeBlock(lines, lineStart, block, feeds, BitCount(feeds), trouble);
}

bool TakeBlocks(const unsigned char* bytes, std::size_t first, std::size_t last, PlainFor use, ListWindow& lines,
                std::size_t& lineStart, PassWidth width)
{
    switch (width) {
#if defined(ZORLA_AVX2)
    case PassWidth::ThirtyTwo:
        return use == PlainFor::Scan ? TakeBlocksAvx2<true>(bytes, first, last, lines, lineStart)
                                     : TakeBlocksAvx2<false>(bytes, first, last, lines, lineStart);
#endif
#if defined(__SSE2__)
    case PassWidth::Sixteen: return TakeBlocksSse2(bytes, first, last, use, lines, lineStart);
#endif
    default: return TakeBlocksByBytes(bytes, first, last, use, lines, lineStart);
    }
}
