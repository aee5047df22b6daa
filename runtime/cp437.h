// Code page 437: the glyph of every byte in UTF-8, and the byte of a typed
// Unicode character.
#pragma once

#include <cstdint>

// UTF-8 of the PC glyph of `byte`, including the glyphs of bytes 1 to 31
// and 127; byte 0 shows as a blank.
const char* Cp437Glyph(std::uint8_t byte);

// The code page 437 byte of a Unicode code point, or -1 when it has none.
// ASCII maps to itself.
int Cp437FromCodePoint(char32_t codePoint);
