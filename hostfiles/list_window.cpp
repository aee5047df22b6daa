// The passes over a window of the add-on list: where its plain lines end
// (the blocks themselves in plain_blocks.cpp), the next Z or Ctrl-Z, and how
// far a copy may take its lines as they stand, 16 or 32 bytes to a
// comparison where the processor can; and the line feeds found, counted.
#include "hostfiles/list_window.h"

#include <algorithm>
#include <bit>

#include "hostfiles/plain_blocks.h"
#include "runtime/processor.h"

namespace {

// A Z in either case or a Ctrl-Z, byte by byte: only those two bytes give
// `z` when their case bit is set, and Ctrl-Z gives ':'.
bool ZOrTextEnd(char c) { return (c | 0x20) == 'z' || c == CtrlZ; }

std::size_t NextZOrTextEndByBytes(std::string_view window, std::size_t from)
{
    while (from < window.size() && !ZOrTextEnd(window[from])) ++from;
    return from;
}

#if defined(__SSE2__)
std::size_t NextZOrTextEndSse2(std::string_view window, std::size_t from)
{
    const __m128i caseBit = _mm_set1_epi8(0x20);
    const __m128i z = _mm_set1_epi8('z');
    const __m128i textEnd = _mm_set1_epi8(CtrlZ);
    for (; from + 16 <= window.size(); from += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window.data() + from));
        const __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(v, caseBit), z), _mm_cmpeq_epi8(v, textEnd));
        if (const int bits = _mm_movemask_epi8(hit); bits != 0) return from + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(bits)));
    }
    return NextZOrTextEndByBytes(window, from);
}
#endif

#if defined(ZORLA_AVX2)
ZORLA_AVX2_TARGET std::size_t NextZOrTextEndAvx2(std::string_view window, std::size_t from)
{
    const __m256i caseBit = _mm256_set1_epi8(0x20);
    const __m256i z = _mm256_set1_epi8('z');
    const __m256i textEnd = _mm256_set1_epi8(CtrlZ);
    for (; from + 32 <= window.size(); from += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(window.data() + from));
        const __m256i hit = _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_or_si256(v, caseBit), z), _mm256_cmpeq_epi8(v, textEnd));
        if (const unsigned bits = static_cast<unsigned>(_mm256_movemask_epi8(hit)); bits != 0)
            return from + static_cast<std::size_t>(std::countr_zero(bits));
    }
    return NextZOrTextEndByBytes(window, from);
}
#endif

// The rule of CopyableLines for byte `at`: the bytes beyond the window
// count as neither CR nor LF.
bool StopsCopy(std::string_view window, std::size_t at)
{
    const char c = window[at];
    if ((c | 0x20) == 'z' || c == CtrlZ) return true;
    if (c == '\r') return at + 1 == window.size() || window[at + 1] != '\n';
    return c == '\n' && (at == 0 || window[at - 1] != '\r');
}

// Where a copy stops: the line feeds before it are counted, and the last
// of them kept.
struct CopyStop {
    std::size_t Feeds = 0;
    std::size_t LastFeed = ~std::size_t{0};
};

// Bytes [from, to) one by one: true at the first that stops the copy.
bool CopyBytes(std::string_view window, std::size_t from, std::size_t to, CopyStop& stop)
{
    for (std::size_t at = from; at < to; ++at) {
        if (StopsCopy(window, at)) return true;
        if (window[at] == '\n') {
            ++stop.Feeds;
            stop.LastFeed = at;
        }
    }
    return false;
}

// The line feeds of a chunk that comes before its first byte that stops the
// copy (`stops`, a bit a byte), and where it stops; true when it does.
inline bool TakeChunk(std::size_t at, std::uint32_t feeds, std::uint32_t stops, CopyStop& stop)
{
    if (stops != 0) feeds &= (std::uint32_t{1} << std::countr_zero(stops)) - 1;
    if (feeds != 0) {
        stop.Feeds += static_cast<std::size_t>(BitCount(feeds));
        stop.LastFeed = at + 31 - static_cast<std::size_t>(std::countl_zero(feeds));
    }
    return stops != 0;
}

#if defined(__SSE2__)
// 32 bytes at a time, two comparisons of 16 each; the bytes on either side
// of them readable.
bool CopyChunksSse2(std::string_view window, std::size_t& at, CopyStop& stop)
{
    const __m128i lineFeed = _mm_set1_epi8('\n');
    const __m128i carriageReturn = _mm_set1_epi8('\r');
    const __m128i caseBit = _mm_set1_epi8(0x20);
    const __m128i z = _mm_set1_epi8('z');
    const __m128i textEnd = _mm_set1_epi8(CtrlZ);
    for (; at + 33 <= window.size(); at += 32) {
        std::uint32_t feeds = 0, stops = 0;
        for (int half = 0; half < 2; ++half) {
            const char* from = window.data() + at + 16 * half;
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 1));
            const __m128i previous = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from - 1));
            const __m128i lf = _mm_cmpeq_epi8(v, lineFeed);
            __m128i t = _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(v, caseBit), z), _mm_cmpeq_epi8(v, textEnd));
            t = _mm_or_si128(t, _mm_andnot_si128(_mm_cmpeq_epi8(next, lineFeed), _mm_cmpeq_epi8(v, carriageReturn)));
            t = _mm_or_si128(t, _mm_andnot_si128(_mm_cmpeq_epi8(previous, carriageReturn), lf));
            feeds |= static_cast<std::uint32_t>(_mm_movemask_epi8(lf)) << (16 * half);
            stops |= static_cast<std::uint32_t>(_mm_movemask_epi8(t)) << (16 * half);
        }
        if (TakeChunk(at, feeds, stops, stop)) {
            at += static_cast<std::size_t>(std::countr_zero(stops));
            return true;
        }
    }
    return false;
}
#endif

#if defined(ZORLA_AVX2)
// 64 bytes at a time, two comparisons of 32 each, the line feeds counted
// by the processor's own count.
ZORLA_AVX2_TARGET bool CopyChunksAvx2(std::string_view window, std::size_t& at, CopyStop& stop)
{
    const __m256i lineFeed = _mm256_set1_epi8('\n');
    const __m256i carriageReturn = _mm256_set1_epi8('\r');
    const __m256i caseBit = _mm256_set1_epi8(0x20);
    const __m256i z = _mm256_set1_epi8('z');
    const __m256i textEnd = _mm256_set1_epi8(CtrlZ);
    // The line feeds of the last block that had any, for the last of them.
    std::uint64_t lastFeeds = 0;
    std::size_t lastAt = 0;
    bool stopped = false;
    for (; at + 65 <= window.size(); at += 64) {
        __m256i feedLanes[2], stopLanes[2];
        for (int lane = 0; lane < 2; ++lane) {
            const char* from = window.data() + at + 32 * lane;
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
            const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 1));
            const __m256i previous = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from - 1));
            const __m256i lf = _mm256_cmpeq_epi8(v, lineFeed);
            __m256i t = _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_or_si256(v, caseBit), z), _mm256_cmpeq_epi8(v, textEnd));
            t = _mm256_or_si256(t, _mm256_andnot_si256(_mm256_cmpeq_epi8(next, lineFeed), _mm256_cmpeq_epi8(v, carriageReturn)));
            stopLanes[lane] = _mm256_or_si256(t, _mm256_andnot_si256(_mm256_cmpeq_epi8(previous, carriageReturn), lf));
            feedLanes[lane] = lf;
        }
        std::uint64_t feeds = static_cast<std::uint32_t>(_mm256_movemask_epi8(feedLanes[0])) |
                              std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(feedLanes[1]))} << 32;
        const __m256i any = _mm256_or_si256(stopLanes[0], stopLanes[1]);
        std::uint64_t stops = 0;
        if (!_mm256_testz_si256(any, any)) {
            stops = static_cast<std::uint32_t>(_mm256_movemask_epi8(stopLanes[0])) |
                    std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(stopLanes[1]))} << 32;
            feeds &= (std::uint64_t{1} << __builtin_ctzll(stops)) - 1;
        }
        if (feeds != 0) {
            stop.Feeds += static_cast<std::size_t>(__builtin_popcountll(feeds));
            lastFeeds = feeds;
            lastAt = at;
        }
        if (stops != 0) {
            at += static_cast<std::size_t>(__builtin_ctzll(stops));
            stopped = true;
            break;
        }
    }
    if (lastFeeds != 0) stop.LastFeed = lastAt + 63 - static_cast<std::size_t>(__builtin_clzll(lastFeeds));
    return stopped;
}
#endif

// The line feeds before byte `at`, at most Plain.
std::size_t FeedsBefore(const ListWindow& lines, std::size_t at)
{
    const std::size_t word = at / 64;
    const std::size_t within = at % 64;
    return lines.FeedsBefore[word] + (within == 0 ? 0 : BitCount(lines.LineFeeds[word] & ((std::uint64_t{1} << within) - 1)));
}

// The line feeds of word `word` at positions [from, to).
std::uint64_t FeedsIn(const ListWindow& lines, std::size_t word, std::size_t from, std::size_t to)
{
    std::uint64_t bits = lines.LineFeeds[word];
    const std::size_t base = word * 64;
    if (from > base) bits &= ~std::uint64_t{0} << (from - base);
    if (to < base + 64) bits &= (std::uint64_t{1} << (to - base)) - 1;
    return bits;
}

}  // namespace

PassWidth WidestPass()
{
    if (ProcessorHasAvx2()) return PassWidth::ThirtyTwo;
#if defined(__SSE2__)
    return PassWidth::Sixteen;
#else
    return PassWidth::Bytes;
#endif
}

std::size_t NextZOrTextEnd(std::string_view window, std::size_t from, PassWidth width)
{
    switch (width) {
#if defined(ZORLA_AVX2)
    case PassWidth::ThirtyTwo: return NextZOrTextEndAvx2(window, from);
#endif
#if defined(__SSE2__)
    case PassWidth::Sixteen: return NextZOrTextEndSse2(window, from);
#endif
    default: return NextZOrTextEndByBytes(window, from);
    }
}

std::size_t CopyableLines(std::string_view window, std::size_t& lineFeeds, PassWidth width)
{
    CopyStop stop;
    // The first byte by itself, the chunks with bytes on either side of
    // them, the rest by itself again.
    bool stopped = !window.empty() && CopyBytes(window, 0, 1, stop);
    std::size_t at = 1;
    if (!stopped) {
        switch (width) {
#if defined(ZORLA_AVX2)
        case PassWidth::ThirtyTwo: stopped = CopyChunksAvx2(window, at, stop); break;
#endif
#if defined(__SSE2__)
        case PassWidth::Sixteen: stopped = CopyChunksSse2(window, at, stop); break;
#endif
        default: break;
        }
    }
    if (!stopped) CopyBytes(window, std::min(at, window.size()), window.size(), stop);
    if (stop.Feeds == 0) {
        lineFeeds = 0;
        return 0;
    }
    lineFeeds = stop.Feeds;
    return stop.LastFeed + 1;
}

void FindPlainLines(std::string_view window, PlainFor use, ListWindow& lines, PassWidth width)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(window.data());
    const std::size_t size = std::min(window.size(), ReadWindow);
    const std::size_t blocks = (size + 63) / 64;
    lines.Plain = size;
    lines.FeedsBefore[0] = 0;
    if (blocks == 0) return;
    // Blocks 1 to `inner` have bytes on either side of them in the window.
    const std::size_t inner = std::max<std::size_t>((size - 1) / 64, 1);
    std::size_t lineStart = 0;
    if (!TakeEdgeBlock(bytes, size, 0, use, lines, lineStart, width)) return;
    if (inner > 1 && !TakeBlocks(bytes, 1, inner, use, lines, lineStart, width)) return;
    for (std::size_t block = inner; block < blocks; ++block)
        if (!TakeEdgeBlock(bytes, size, block, use, lines, lineStart, width)) return;
}

std::size_t CountLineFeeds(const ListWindow& lines, std::size_t from, std::size_t to)
{
    return from < to ? FeedsBefore(lines, to) - FeedsBefore(lines, from) : 0;
}

std::size_t NextLineFeed(const ListWindow& lines, std::size_t from, std::size_t to)
{
    for (std::size_t word = from / 64; word * 64 < to; ++word)
        if (const std::uint64_t bits = FeedsIn(lines, word, from, to); bits != 0)
            return word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
    return to;
}

std::size_t LastLineFeed(const ListWindow& lines, std::size_t from, std::size_t to)
{
    if (to <= from) return to;
    for (std::size_t word = (to - 1) / 64 + 1; word-- > from / 64;)
        if (const std::uint64_t bits = FeedsIn(lines, word, from, to); bits != 0)
            return word * 64 + 63 - static_cast<std::size_t>(std::countl_zero(bits));
    return to;
}
