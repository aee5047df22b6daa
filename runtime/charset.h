// The terminal's character set: the bytes that show each code page 437
// glyph on it, and the code page 437 byte of each byte typed at it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/cp437.h"

struct Charset {
    std::array<GlyphBytes, 256> Glyphs;      // the bytes that show each code page 437 byte
    bool SingleByte = false;                 // one byte a character typed; false: UTF-8
    std::array<std::int16_t, 256> Typed{};   // with SingleByte: the code page 437 byte of each byte, -1 none
};

// What the C library calls a codeset, as far as the terminal is concerned.
enum class CodesetKind { Utf8, Cp437, Other };
// The plain ASCII of the C locale counts as UTF-8: nearly every terminal
// today speaks UTF-8, whatever locale the program was started in.
CodesetKind KindOfCodeset(std::string_view codeset);

// A terminal that speaks UTF-8.
Charset Utf8Charset();
// A terminal that speaks code page 437 itself, as BBS terminals do.
Charset Cp437Charset();
// Another set of one byte a character: `shown[b]` is the byte of the set
// for code page 437 byte b, `typed[t]` the code page 437 byte for byte t of
// the set; -1 where there is none. A glyph that the set lacks, or that it
// has only on a control byte, is shown by its ASCII look-alike.
Charset SingleByteCharset(const std::array<int, 256>& shown, const std::array<int, 256>& typed);

// A close ASCII form of a code page 437 glyph (box drawing as + - |, shades
// as #, accented letters without their accents), '?' where there is none.
char AsciiLookAlike(std::uint8_t byte);

// The character set of the terminal the program runs on, from the locale;
// provided by the platform folder, built once at start.
Charset TerminalCharset();
