// Escaping of control bytes in what the program writes to standard error.
#include "runtime/error_text.h"

#include <cstdio>

// The length of the well-formed UTF-8 sequence at the start of `bytes`
// (the ranges of the Unicode standard's table 3-7: no overlong form, no
// surrogate, nothing above U+10FFFF); 0 when there is none.
static std::size_t Utf8SequenceLength(std::string_view bytes)
{
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const auto within = [&](std::size_t i, unsigned low, unsigned high) {
        return i < bytes.size() && at(i) >= low && at(i) <= high;
    };
    const unsigned lead = at(0);
    if (lead >= 0xC2 && lead <= 0xDF) return within(1, 0x80, 0xBF) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        const unsigned low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned high = lead == 0xED ? 0x9F : 0xBF;
        return within(1, low, high) && within(2, 0x80, 0xBF) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const unsigned low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned high = lead == 0xF4 ? 0x8F : 0xBF;
        return within(1, low, high) && within(2, 0x80, 0xBF) && within(3, 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

static void AppendEscaped(std::string& text, unsigned char byte)
{
    const char escaped[] = {'\\', static_cast<char>('0' + (byte >> 6)), static_cast<char>('0' + ((byte >> 3) & 7)),
                            static_cast<char>('0' + (byte & 7))};
    text.append(escaped, sizeof escaped);
}

std::string EscapeControls(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const unsigned char byte = static_cast<unsigned char>(bytes[i]);
        if (byte >= 0x20 && byte < 0x7F) {
            text += static_cast<char>(byte);
            ++i;
            continue;
        }
        const std::size_t length = byte >= 0x80 ? Utf8SequenceLength(bytes.substr(i)) : 0;
        // C2 80 to C2 9F are the C1 controls, which some terminals obey as
        // readily as ESC: CSI (U+009B) and OSC (U+009D) among them.
        const bool control = length == 0 || (byte == 0xC2 && static_cast<unsigned char>(bytes[i + 1]) < 0xA0);
        if (!control) {
            text.append(bytes.substr(i, length));
            i += length;
            continue;
        }
        // A broken sequence gives up only its first byte: what follows is
        // looked at afresh and may be text again.
        const std::size_t escapedBytes = length == 0 ? 1 : length;
        for (std::size_t k = 0; k < escapedBytes; ++k) AppendEscaped(text, static_cast<unsigned char>(bytes[i + k]));
        i += escapedBytes;
    }
    return text;
}

void WriteErrorLine(std::string_view line)
{
    const std::string text = EscapeControls(line) + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}
