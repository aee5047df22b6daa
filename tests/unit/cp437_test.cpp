// Tests of the code page 437 table: the glyph of every byte and the byte of
// a typed character.
#include "runtime/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// The one code point of a glyph, or 0xFFFFFFFF when the text is not a
// single well-formed UTF-8 character.
char32_t SingleCodePoint(const std::string& text)
{
    constexpr char32_t Bad = 0xFFFFFFFF;
    if (text.empty()) return Bad;
    const auto lead = static_cast<unsigned char>(text[0]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || text.size() != length) return Bad;
    char32_t codePoint = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80) return Bad;
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    constexpr char32_t Smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    return codePoint < Smallest[length] ? Bad : codePoint;
}

struct GlyphCase {
    int Byte;
    const char* Glyph;
};

// At least one byte from each row of sixteen, and the edges of each range.
const GlyphCase Glyphs[] = {
    {0x00, " "}, {0x01, "☺"}, {0x02, "☻"}, {0x03, "♥"}, {0x07, "•"}, {0x08, "◘"}, {0x0A, "◙"}, {0x0D, "♪"},
    {0x0F, "☼"}, {0x10, "►"}, {0x13, "‼"}, {0x14, "¶"}, {0x15, "§"}, {0x18, "↑"}, {0x1B, "←"}, {0x1C, "∟"},
    {0x1F, "▼"}, {0x20, " "}, {0x41, "A"}, {0x5C, "\\"}, {0x7E, "~"}, {0x7F, "⌂"}, {0x80, "Ç"}, {0x8F, "Å"},
    {0x90, "É"}, {0x9E, "₧"}, {0x9F, "ƒ"}, {0xA0, "á"}, {0xA9, "⌐"}, {0xAF, "»"}, {0xB0, "░"}, {0xB3, "│"},
    {0xBA, "║"}, {0xBB, "╗"}, {0xBF, "┐"}, {0xC0, "└"}, {0xC4, "─"}, {0xC9, "╔"}, {0xCD, "═"}, {0xCF, "╧"},
    {0xD0, "╨"}, {0xD9, "┘"}, {0xDA, "┌"}, {0xDB, "█"}, {0xDF, "▀"}, {0xE0, "α"}, {0xE1, "ß"}, {0xE3, "π"},
    {0xE6, "µ"}, {0xEA, "Ω"}, {0xED, "φ"}, {0xEF, "∩"}, {0xF0, "≡"}, {0xF9, "∙"}, {0xFA, "·"}, {0xFC, "ⁿ"},
    {0xFD, "²"}, {0xFE, "■"}, {0xFF, "\u00A0"},
};

TEST(Cp437, GlyphsOfBytes)
{
    for (const GlyphCase& c : Glyphs)
        EXPECT_EQ(std::string(Cp437Glyph(static_cast<std::uint8_t>(c.Byte))), c.Glyph) << "byte " << c.Byte;
}

// Every glyph is one printable character, and no two bytes share one
// (except byte 0, shown as a blank), so that the screen reads back unchanged.
TEST(Cp437, EveryByteHasItsOwnPrintableGlyph)
{
    std::set<char32_t> seen;
    for (int byte = 1; byte < 256; ++byte) {
        const char32_t codePoint = SingleCodePoint(Cp437Glyph(static_cast<std::uint8_t>(byte)));
        ASSERT_NE(codePoint, 0xFFFFFFFFu) << "byte " << byte;
        EXPECT_GE(codePoint, 0x20u) << "byte " << byte << " would reach the terminal as a control code";
        EXPECT_NE(codePoint, 0x7Fu) << "byte " << byte;
        EXPECT_TRUE(codePoint < 0x80 || codePoint >= 0xA0) << "byte " << byte << " is a C1 control";
        EXPECT_TRUE(seen.insert(codePoint).second) << "byte " << byte << " repeats a glyph";
    }
}

TEST(Cp437, EveryGlyphReadsBackAsItsByte)
{
    for (int byte = 1; byte < 256; ++byte)
        EXPECT_EQ(Cp437FromCodePoint(SingleCodePoint(Cp437Glyph(static_cast<std::uint8_t>(byte)))), byte)
            << "byte " << byte;
}

TEST(Cp437, CodePointsWithoutAByte)
{
    for (char32_t codePoint : {U'€', U'ø', U'Ł', U'ж', U'中', U'😀', U'\u00A9', U'\u00AD', U'\u0080', U'\uFFFD'})
        EXPECT_EQ(Cp437FromCodePoint(codePoint), -1) << "U+" << std::hex << static_cast<unsigned>(codePoint);
}

TEST(Cp437, AsciiAndLookAlikes)
{
    for (char32_t ascii = 0; ascii < 0x80; ++ascii) EXPECT_EQ(Cp437FromCodePoint(ascii), static_cast<int>(ascii));
    EXPECT_EQ(Cp437FromCodePoint(U'β'), 0xE1);  // the sharp s doubles as beta
    EXPECT_EQ(Cp437FromCodePoint(U'μ'), 0xE6);  // Greek mu, as well as the micro sign
    EXPECT_EQ(Cp437FromCodePoint(U'\u2126'), 0xEA);  // the ohm sign, as well as omega
}

}  // namespace
