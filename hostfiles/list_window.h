// One pass over a window of LORD's add-on list: where its lines end, and how
// far from its start its lines need nothing but their number shown, so that
// they may be taken in bulk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "runtime/text_file_system.h"

// The longest plain line, from its start to its line feed: with the widest
// number ("-32768") it keeps to fewer than 80 glyphs, so that it only
// scrolls the screen, however many colour codes it holds.
constexpr std::size_t PlainLineLength = 68;

// What else a plain line may not hold: Install's scan tells comment lines
// by their ";" and takes LF alone as a line end; Uninstall's listing copies
// lines as they stand, so they must end in CR LF already.
enum class PlainFor { Scan, Listing };

struct ListWindow {
    // Bit i of word w: byte 64 w + i of the window is a line feed. Only the
    // words up to the one that Plain falls in are set.
    std::uint64_t LineFeeds[ReadWindow / 64];
    // The line feeds in the words before word w, as far as they are set.
    std::uint32_t FeedsBefore[ReadWindow / 64 + 1];
    // The lines that end before this byte are plain; the line it falls in
    // is not, or is not whole in the window.
    std::size_t Plain;
};

// How many bytes the pass compares at a time: one, 16 (SSE2) or 32 (AVX2).
enum class PassWidth { Bytes, Sixteen, ThirtyTwo };
// The widest that this processor has.
PassWidth WidestPass();

// Looks at `window` (at most ReadWindow bytes, from the start of a line).
// A plain line is at most PlainLineLength long and holds no control
// character but its line end, no Z in either case, no carriage return but
// one before its line feed, and no colour code that clears the screen, sets
// the background or is cut off by the line's end. Every width finds the same.
void FindPlainLines(std::string_view window, PlainFor use, ListWindow& lines, PassWidth width = WidestPass());

// The first byte of `window` at or after `from` that is a Z in either case
// or a Ctrl-Z: where a mention of the program's name may start, or where the
// text ends; the window's size when there is none. Every width finds the same.
std::size_t NextZOrTextEnd(std::string_view window, std::size_t from, PassWidth width = WidestPass());

// How far from its start `window` holds whole lines that a copy may take as
// they stand, whoever looks on: each ending in CR LF, with no Z in either
// case, no Ctrl-Z and no other CR or LF. Just past the last of them, 0 when
// there is none; `lineFeeds` is how many they are. Every width finds the same.
std::size_t CopyableLines(std::string_view window, std::size_t& lineFeeds, PassWidth width = WidestPass());

// Line feeds of the window in [from, to), to at most Plain.
std::size_t CountLineFeeds(const ListWindow& lines, std::size_t from, std::size_t to);
// The first line feed at or after `from`, before `to`; `to` when there is none.
std::size_t NextLineFeed(const ListWindow& lines, std::size_t from, std::size_t to);
// The last line feed before `to`, at or after `from`; `to` when there is none.
std::size_t LastLineFeed(const ListWindow& lines, std::size_t from, std::size_t to);
