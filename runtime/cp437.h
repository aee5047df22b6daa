// Code page 437: the glyph of every byte in UTF-8, and the byte of a typed
// Unicode character.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// The bytes that show one glyph on a terminal: its UTF-8 (at most three
// bytes), or the one byte of a single-byte character set. Kept in place,
// not as a string: the tables of them are made when the program is built.
struct GlyphBytes {
    char Bytes[4] = {};  // a NUL after the last
    std::uint8_t Size = 0;
    operator std::string_view() const { return std::string_view(Bytes, Size); }
    friend bool operator==(const GlyphBytes& glyph, std::string_view bytes) { return std::string_view(glyph) == bytes; }
};

// The UTF-8 of the PC glyph of every byte.
extern const std::array<GlyphBytes, 256> Cp437Utf8;

// UTF-8 of the PC glyph of `byte`, including the glyphs of bytes 1 to 31
// and 127; byte 0 shows as a blank.
const char* Cp437Glyph(std::uint8_t byte);

// The code page 437 byte of a Unicode code point, or -1 when it has none.
// ASCII maps to itself.
int Cp437FromCodePoint(char32_t codePoint);
