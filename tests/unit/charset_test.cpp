// Tests of the terminal character sets: which codesets count as what, the
// bytes sent for each glyph, the ASCII look-alikes and the typed bytes.
#include "runtime/charset.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/cp437.h"

namespace {

TEST(Charset, KindOfCodeset)
{
    struct Case {
        const char* Codeset;
        CodesetKind Kind;
    };
    const Case cases[] = {
        {"UTF-8", CodesetKind::Utf8},
        {"utf8", CodesetKind::Utf8},
        {"ANSI_X3.4-1968", CodesetKind::Utf8},  // the C and POSIX locales
        {"ASCII", CodesetKind::Utf8},
        {"", CodesetKind::Utf8},
        {"IBM437", CodesetKind::Cp437},
        {"CP437", CodesetKind::Cp437},
        {"ibm-437", CodesetKind::Cp437},
        {"ISO-8859-1", CodesetKind::Other},
        {"ISO-8859-15", CodesetKind::Other},
        {"KOI8-R", CodesetKind::Other},
        {"CP850", CodesetKind::Other},
    };
    for (const Case& c : cases) EXPECT_EQ(KindOfCodeset(c.Codeset), c.Kind) << c.Codeset;
}

TEST(Charset, Utf8IsEveryGlyphInUtf8)
{
    const Charset set = Utf8Charset();
    EXPECT_FALSE(set.SingleByte);
    for (int byte = 0; byte < 256; ++byte) EXPECT_EQ(set.Glyphs[byte], Cp437Glyph(static_cast<std::uint8_t>(byte))) << byte;
}

TEST(Charset, LookAlikes)
{
    const std::string box = "\xC9\xCD\xBB\xBA\xC8\xBC\xDA\xC4\xBF\xB3\xC0\xD9\xC5\xCE\xB4\xC3";
    std::string shown;
    for (char c : box) shown += AsciiLookAlike(static_cast<std::uint8_t>(c));
    EXPECT_EQ(shown, "+=+|+++-+|++++++");
    const struct {
        std::uint8_t Byte;
        char Shown;
    } cases[] = {
        {0xB0, '#'}, {0xB1, '#'}, {0xB2, '#'}, {0xDB, '#'},  // shades and the full block
        {0x82, 'e'}, {0x90, 'E'}, {0x81, 'u'}, {0xA4, 'n'}, {0xA5, 'N'}, {0x87, 'c'},
        {0x18, '^'}, {0x19, 'v'}, {0x1A, '>'}, {0x1B, '<'},  // arrows
        {0x00, ' '}, {0xFF, ' '}, {'A', 'A'}, {'~', '~'}, {0x20, ' '},
        {0xEC, '?'},  // infinity has no look-alike
    };
    for (const auto& c : cases) EXPECT_EQ(AsciiLookAlike(c.Byte), c.Shown) << int(c.Byte);
    for (int byte = 0; byte < 256; ++byte) {
        const char shownByte = AsciiLookAlike(static_cast<std::uint8_t>(byte));
        EXPECT_TRUE(shownByte >= 0x20 && shownByte < 0x7F) << "byte " << byte << " shows as a printable ASCII character";
    }
}

// A BBS terminal gets the PC's bytes, except those a terminal takes for
// controls: Escape, bell, Backspace and line ends would act instead of showing.
TEST(Charset, Cp437SendsThePcBytesButNoControls)
{
    const Charset set = Cp437Charset();
    EXPECT_TRUE(set.SingleByte);
    for (int byte = 0x20; byte < 256; ++byte) {
        if (byte == 0x7F) continue;
        EXPECT_EQ(set.Glyphs[byte], std::string(1, static_cast<char>(byte))) << byte;
    }
    for (int byte = 0; byte < 0x20; ++byte)
        EXPECT_EQ(set.Glyphs[byte], std::string(1, AsciiLookAlike(static_cast<std::uint8_t>(byte)))) << byte;
    EXPECT_EQ(set.Glyphs[0x7F], "^");
    EXPECT_EQ(set.Glyphs[0x1B], "<");
    for (int byte = 0x80; byte < 256; ++byte) EXPECT_EQ(set.Typed[byte], byte);
}

TEST(Charset, SingleByteSetFallsBackToLookAlikes)
{
    std::array<int, 256> shown, typed;
    shown.fill(-1);
    typed.fill(-1);
    for (int byte = 0x20; byte < 0x7F; ++byte) shown[byte] = byte;
    shown[0x82] = 0xE9;  // é
    shown[0x14] = 0xB6;  // the pilcrow, a glyph on a control byte that the set has
    shown[0x03] = 0x0A;  // a set that put a glyph on a line feed
    shown[0xDB] = 0x7F;  // or on DEL
    typed[0xE9] = 0x82;
    typed[0xB6] = 0x14;  // typed, the pilcrow would be Ctrl-T
    typed[0x85] = 0x0A;  // a line end of the set
    const Charset set = SingleByteCharset(shown, typed);
    EXPECT_TRUE(set.SingleByte);
    EXPECT_EQ(set.Glyphs[0x82], "\xE9");
    EXPECT_EQ(set.Glyphs[0x14], "\xB6");
    EXPECT_EQ(set.Glyphs[0x03], "*");
    EXPECT_EQ(set.Glyphs[0xDB], "#");
    EXPECT_EQ(set.Glyphs[0xC9], "+");
    EXPECT_EQ(set.Glyphs[0x00], " ");
    EXPECT_EQ(set.Glyphs['A'], "A");
    EXPECT_EQ(set.Typed[0xE9], 0x82);
    EXPECT_EQ(set.Typed[0xB6], -1);
    EXPECT_EQ(set.Typed[0x85], -1);
    EXPECT_EQ(set.Typed[0xC0], -1);
}

}  // namespace
