// The terminal's character set on POSIX: the locale's codeset as the C
// library reports it, and iconv for the tables of a set other than UTF-8
// and code page 437, built once at start.
#include "runtime/charset.h"

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <string>

#include "runtime/cp437.h"

namespace {

// The codeset of the locale the user chose (LC_ALL, LC_CTYPE, LANG). The
// program's own locale goes back to what it was: character classes and case
// stay those of the C locale, as the DOS program knew them.
std::string LocaleCodeset()
{
    // The first of these that is set names the locale; without one, or
    // with C or POSIX, it is the C locale, and its ASCII needs no loading.
    const char* chosen = nullptr;
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') {
            chosen = value;
            break;
        }
    }
    if (chosen == nullptr || std::strcmp(chosen, "C") == 0 || std::strcmp(chosen, "POSIX") == 0) return "ANSI_X3.4-1968";
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    const std::string saved = current != nullptr ? current : "C";
    std::string codeset;
    if (std::setlocale(LC_CTYPE, "") != nullptr) codeset = nl_langinfo(CODESET);
    std::setlocale(LC_CTYPE, saved.c_str());
    return codeset;
}

// `text` converted by `converter`, or empty when it cannot be.
std::string Convert(iconv_t converter, const std::string& text)
{
    iconv(converter, nullptr, nullptr, nullptr, nullptr);  // a fresh shift state for each character
    char in[8] = {};
    std::memcpy(in, text.data(), std::min(text.size(), sizeof in));
    char out[16];
    char* inAt = in;
    char* outAt = out;
    std::size_t inLeft = std::min(text.size(), sizeof in), outLeft = sizeof out;
    if (iconv(converter, &inAt, &inLeft, &outAt, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0) return {};
    if (iconv(converter, nullptr, nullptr, &outAt, &outLeft) == static_cast<std::size_t>(-1)) return {};
    return std::string(out, static_cast<std::size_t>(outAt - out));
}

// Both ways through Unicode: code page 437's glyphs are Unicode characters,
// which iconv knows in every set, even where it has no code page 437 module.
Charset ConvertedCharset(const std::string& codeset)
{
    std::array<int, 256> shown, typed;
    shown.fill(-1);
    typed.fill(-1);
    const iconv_t toSet = iconv_open(codeset.c_str(), "UTF-8");
    if (toSet != reinterpret_cast<iconv_t>(-1)) {
        for (int byte = 0; byte < 256; ++byte) {
            const std::string bytes = Convert(toSet, Cp437Glyph(static_cast<std::uint8_t>(byte)));
            if (bytes.size() == 1) shown[byte] = static_cast<unsigned char>(bytes[0]);
        }
        iconv_close(toSet);
    }
    const iconv_t fromSet = iconv_open("UTF-32LE", codeset.c_str());
    if (fromSet != reinterpret_cast<iconv_t>(-1)) {
        for (int byte = 0x80; byte < 256; ++byte) {
            const std::string unicode = Convert(fromSet, std::string(1, static_cast<char>(byte)));
            if (unicode.size() != 4) continue;
            char32_t codePoint = 0;
            for (int i = 3; i >= 0; --i) codePoint = (codePoint << 8) | static_cast<unsigned char>(unicode[i]);
            typed[byte] = Cp437FromCodePoint(codePoint);
        }
        iconv_close(fromSet);
    }
    return SingleByteCharset(shown, typed);
}

}  // namespace

Charset TerminalCharset()
{
    const std::string codeset = LocaleCodeset();
    switch (KindOfCodeset(codeset)) {
    case CodesetKind::Utf8: return Utf8Charset();
    case CodesetKind::Cp437: return Cp437Charset();
    case CodesetKind::Other: break;
    }
    return ConvertedCharset(codeset);
}
