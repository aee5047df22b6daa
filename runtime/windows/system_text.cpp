// Code page 437 bytes and UTF-16 for the Windows calls, and FormatMessage.
#include "runtime/windows/system_text.h"

#include <windows.h>

#include "runtime/cp437.h"

static char32_t DecodeUtf8(const char*& at, const char* end)
{
    const unsigned char lead = static_cast<unsigned char>(*at++);
    if (lead < 0x80) return lead;
    const int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    char32_t point = lead & (0x3F >> more);
    for (int i = 0; i < more && at < end; ++i) point = (point << 6) | (static_cast<unsigned char>(*at++) & 0x3F);
    return point;
}

static void AppendUtf16(std::wstring& out, char32_t point)
{
    if (point < 0x10000) {
        out += static_cast<wchar_t>(point);
    } else {
        point -= 0x10000;
        out += static_cast<wchar_t>(0xD800 + (point >> 10));
        out += static_cast<wchar_t>(0xDC00 + (point & 0x3FF));
    }
}

std::wstring WideFromUtf8(const std::string& utf8)
{
    std::wstring wide;
    const char* at = utf8.data();
    const char* end = at + utf8.size();
    while (at < end) AppendUtf16(wide, DecodeUtf8(at, end));
    return wide;
}

std::wstring WideFromBytes(const std::string& bytes)
{
    std::wstring wide;
    wide.reserve(bytes.size());
    for (const char byte : bytes) {
        const unsigned char value = static_cast<unsigned char>(byte);
        if (value < 0x80) {
            wide += static_cast<wchar_t>(value);
            continue;
        }
        const char* glyph = Cp437Glyph(value);
        const char* end = glyph + std::char_traits<char>::length(glyph);
        AppendUtf16(wide, DecodeUtf8(glyph, end));
    }
    return wide;
}

std::string BytesFromWide(const std::wstring& wide, bool* exact)
{
    std::string bytes;
    bytes.reserve(wide.size());
    if (exact != nullptr) *exact = true;
    for (std::size_t i = 0; i < wide.size(); ++i) {
        char32_t point = static_cast<char32_t>(wide[i]);
        if (point >= 0xD800 && point < 0xDC00 && i + 1 < wide.size()) {
            point = 0x10000 + ((point - 0xD800) << 10) + (static_cast<char32_t>(wide[++i]) - 0xDC00);
        }
        // Below 128 a character is its own byte, control characters too; a
        // glyph that code page 437 keeps on a control byte is no name's character.
        const int byte = point < 0x80 ? static_cast<int>(point) : Cp437FromCodePoint(point);
        if (byte < 0 || (point >= 0x80 && byte < 0x80)) {
            bytes += '?';
            if (exact != nullptr) *exact = false;
        } else {
            bytes += static_cast<char>(byte);
        }
    }
    return bytes;
}

std::string SystemMessage(unsigned long error)
{
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = length > 0 && text != nullptr ? std::wstring(text, length) : std::wstring();
    if (text != nullptr) LocalFree(text);
    while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ' || message.back() == L'.'))
        message.pop_back();
    if (message.empty()) return "Windows error " + std::to_string(error);
    return BytesFromWide(message);
}
