// The terminal's character set: tables from code page 437 to the terminal's
// bytes and back, with ASCII look-alikes for the glyphs a set lacks.
#include "runtime/charset.h"

#include "runtime/cp437.h"

namespace {

// Sixteen bytes a line, as in the code page 437 table.
constexpr std::string_view LookAlikes =
    " oo****o#o#o+dd*"  // 00: faces, suits, bullets, notes, sun
    "><|!PS-|^v><L-^v"  // 10: pointers, arrows, pilcrow, section
    " !\"#$%&'()*+,-./"
    "0123456789:;<=>?"
    "@ABCDEFGHIJKLMNO"
    "PQRSTUVWXYZ[\\]^_"
    "`abcdefghijklmno"
    "pqrstuvwxyz{|}~^"  // 7F: the house
    "CueaaaaceeeiiiAA"  // 80
    "EaAooouuyOUcLYPf"  // 90
    "aiounNao?--?" "?!<>"  // A0, split where "??!" would read as a trigraph
    "###|++++++|+++++"  // B0: shades, then the box drawing
    "++++-++++++++=++"  // C0
    "+++++++++++#####"  // D0: the last of the boxes, then the blocks
    "asGpSsutFOOd?fen"  // E0: Greek and mathematics
    "=+><||/~o..vn2# "; // F0
static_assert(LookAlikes.size() == 256);

bool IsControl(int byte) { return byte < 0x20 || byte == 0x7F; }

}  // namespace

char AsciiLookAlike(std::uint8_t byte)
{
    return LookAlikes[byte];
}

CodesetKind KindOfCodeset(std::string_view codeset)
{
    // Spellings differ in case and punctuation: "UTF-8", "utf8", "IBM-437".
    std::string name;
    for (char c : codeset) {
        if (c >= 'a' && c <= 'z') name += static_cast<char>(c - 'a' + 'A');
        else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) name += c;
    }
    if (name == "UTF8" || name.empty() || name == "ANSIX341968" || name == "ASCII" || name == "USASCII")
        return CodesetKind::Utf8;
    if (name == "IBM437" || name == "CP437" || name == "437" || name == "CSPC8CODEPAGE437") return CodesetKind::Cp437;
    return CodesetKind::Other;
}

Charset Utf8Charset()
{
    Charset set;
    set.Glyphs = Cp437Utf8;
    set.Typed.fill(-1);
    return set;
}

Charset SingleByteCharset(const std::array<int, 256>& shown, const std::array<int, 256>& typed)
{
    Charset set;
    set.SingleByte = true;
    for (int byte = 0; byte < 256; ++byte) {
        // Byte 0 is a blank on the PC; a control byte would act on the
        // terminal instead of showing, whatever glyph the set puts there.
        const int out = byte == 0 ? ' ' : shown[byte];
        const bool showable = out >= 0 && out < 256 && !IsControl(out);
        set.Glyphs[byte].Bytes[0] = showable ? static_cast<char>(out) : AsciiLookAlike(static_cast<std::uint8_t>(byte));
        set.Glyphs[byte].Size = 1;
    }
    // Below 0x80 the bytes are ASCII and the key decoder's own: control keys
    // and escape sequences. A byte above that means the character of the set
    // that it stands for; one that would become a control byte is none typed.
    set.Typed.fill(-1);
    for (int byte = 0x80; byte < 256; ++byte)
        if (typed[byte] >= 0x80 && typed[byte] < 256) set.Typed[byte] = static_cast<std::int16_t>(typed[byte]);
    return set;
}

Charset Cp437Charset()
{
    std::array<int, 256> same{};
    for (int byte = 0; byte < 256; ++byte) same[byte] = byte;
    return SingleByteCharset(same, same);
}
