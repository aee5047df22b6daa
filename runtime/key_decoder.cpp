// Turns the bytes a terminal sends into PC key codes: escape sequences into
// 0 and a scan code, UTF-8 into code page 437, Backspace and Enter as on a PC.
#include "runtime/key_decoder.h"

#include <string_view>

#include "runtime/cp437.h"

namespace {

constexpr char Escape = '\x1b';
constexpr int EscapeKey = 27;

constexpr int Up = 72, Down = 80, Left = 75, Right = 77, Home = 71, End = 79;
constexpr int PageUp = 73, PageDown = 81, Insert = 82, Delete = 83;
constexpr int F1 = 59, F2 = 60, F3 = 61, F4 = 62, F5 = 63;
constexpr int F6 = 64, F7 = 65, F8 = 66, F9 = 67, F10 = 68;
constexpr int NoKey = -1;

// A sequence that grows past this is no key; it is kept only as a marker
// so that it is still dropped whole when its final byte comes.
constexpr std::size_t LongestSequence = 32;

// Codes already taken are dropped once they are half the queue, so that a
// reader that feeds before the queue runs dry keeps it short all the same.
void PushCode(KeyDecoder& decoder, int code)
{
    if (decoder.Taken > 0 && decoder.Taken >= decoder.Ready.size() / 2) {
        decoder.Ready.erase(decoder.Ready.begin(), decoder.Ready.begin() + static_cast<std::ptrdiff_t>(decoder.Taken));
        decoder.Taken = 0;
    }
    decoder.Ready.push_back(code);
}

void PushExtended(KeyDecoder& decoder, int scanCode)
{
    PushCode(decoder, 0);
    PushCode(decoder, scanCode);
}

// A byte that stands alone: a character or a control key.
void PushPlain(KeyDecoder& decoder, std::uint8_t byte)
{
    switch (byte) {
    case 0: return;  // Ctrl-Space: as a PC code 0 would eat the next key as a scan code
    case 127: PushCode(decoder, 8); return;
    case 10: PushCode(decoder, 13); return;
    default: PushCode(decoder, byte);
    }
}

int ArrowOrEdge(char final)
{
    switch (final) {
    case 'A': return Up;
    case 'B': return Down;
    case 'C': return Right;
    case 'D': return Left;
    case 'H': return Home;
    case 'F': return End;
    default: return NoKey;
    }
}

int TildeKey(int number)
{
    switch (number) {
    case 1: case 7: return Home;
    case 2: return Insert;
    case 3: return Delete;
    case 4: case 8: return End;
    case 5: return PageUp;
    case 6: return PageDown;
    case 11: return F1;
    case 12: return F2;
    case 13: return F3;
    case 14: return F4;
    case 15: return F5;
    case 17: return F6;
    case 18: return F7;
    case 19: return F8;
    case 20: return F9;
    case 21: return F10;
    default: return NoKey;
    }
}

int FunctionKey1To4(char final)
{
    if (final >= 'P' && final <= 'S') return F1 + (final - 'P');
    return NoKey;
}

// rxvt's shifted (CSI) and control (SS3) arrows.
int RxvtArrow(char final)
{
    switch (final) {
    case 'a': return Up;
    case 'b': return Down;
    case 'c': return Right;
    case 'd': return Left;
    default: return NoKey;
    }
}

struct Parameters {
    bool Plain = true;  // only digits and ';': no private marker, no sub-parameters
    bool Empty = true;
    int First = -1;     // -1 when the first is left out
    bool Several = false;
};

Parameters ReadParameters(std::string_view text)
{
    Parameters result;
    result.Empty = text.empty();
    bool inFirst = true;
    for (char c : text) {
        if (c == ';') {
            inFirst = false;
            result.Several = true;
        } else if (c >= '0' && c <= '9') {
            if (inFirst) result.First = (result.First < 0 ? 0 : result.First) * 10 + (c - '0');
            if (result.First > 9999) result.First = 9999;
        } else {
            result.Plain = false;
        }
    }
    return result;
}

// A complete CSI sequence: the parameters between "ESC [" and the final byte.
void DecodeCsi(KeyDecoder& decoder, std::string_view parameters, char final)
{
    const Parameters p = ReadParameters(parameters);
    if (!p.Plain) return;
    int key = ArrowOrEdge(final);
    if (key == NoKey && (final == '~' || final == '^' || final == '@' || final == '$')) key = TildeKey(p.First);
    if (key == NoKey && p.First == 1 && p.Several) key = FunctionKey1To4(final);  // xterm's modified F1-F4
    if (key == NoKey && p.Empty) key = RxvtArrow(final);
    if (key != NoKey) PushExtended(decoder, key);
}

// A complete SS3 sequence ("ESC O", parameters, final byte).
void DecodeSs3(KeyDecoder& decoder, std::string_view parameters, char final)
{
    if (!ReadParameters(parameters).Plain) return;
    int key = ArrowOrEdge(final);
    if (key == NoKey) key = FunctionKey1To4(final);
    if (key == NoKey) key = RxvtArrow(final);
    if (key != NoKey) {
        PushExtended(decoder, key);
        return;
    }
    // The numeric keypad in application mode, left on by another program.
    if (final == 'M') PushCode(decoder, 13);
    if (final >= 'j' && final <= 'y') PushCode(decoder, "*+,-./0123456789"[final - 'j']);
}

bool IsFinalByte(std::uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }

void FeedFresh(KeyDecoder& decoder, std::uint8_t byte);

// One more byte of a sequence that began with ESC.
void FeedEscape(KeyDecoder& decoder, std::uint8_t byte)
{
    std::string& held = decoder.Held;
    if (held.size() == 1) {
        if (byte == '[' || byte == 'O') {
            held += static_cast<char>(byte);
        } else {
            held.clear();
            PushCode(decoder, EscapeKey);
            FeedFresh(decoder, byte);
        }
        return;
    }
    const bool linuxFunctionKey = held == "\x1b[[";
    if (held == "\x1b[" && byte == '[') {
        held += '[';  // the Linux console's F1-F5: ESC [ [ A to E
        return;
    }
    if (byte < 0x20 || byte >= 0x7F) {
        // Not part of any sequence: the sequence was cut short, the byte is a key of its own.
        held.clear();
        FeedFresh(decoder, byte);
        return;
    }
    // rxvt ends its shifted editing keys with '$', which the standard
    // grammar calls an intermediate byte; read strictly, it would swallow
    // the next key as its final byte.
    const bool rxvtShifted = byte == '$' && held[1] == '[' && held.size() > 2 &&
                             ReadParameters(std::string_view(held).substr(2)).Plain;
    if (linuxFunctionKey || IsFinalByte(byte) || rxvtShifted) {
        const std::string sequence = held;
        held.clear();
        if (linuxFunctionKey) {
            if (byte >= 'A' && byte <= 'E') PushExtended(decoder, F1 + (byte - 'A'));
        } else if (sequence[1] == '[') {
            DecodeCsi(decoder, std::string_view(sequence).substr(2), static_cast<char>(byte));
        } else {
            DecodeSs3(decoder, std::string_view(sequence).substr(2), static_cast<char>(byte));
        }
        return;
    }
    // What is left is a parameter or an intermediate byte.
    if (held.size() < LongestSequence) {
        held += static_cast<char>(byte);
    } else {
        held.resize(2);
        held += '?';  // a private marker: no key has one
    }
}

int Utf8Length(std::uint8_t lead)
{
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;  // a continuation byte, an overlong lead or beyond Unicode
}

bool IsContinuation(std::uint8_t byte) { return (byte & 0xC0) == 0x80; }

char32_t DecodeUtf8(std::string_view bytes)
{
    const int length = static_cast<int>(bytes.size());
    char32_t codePoint = static_cast<std::uint8_t>(bytes[0]) & (0x7F >> length);
    for (int i = 1; i < length; ++i) codePoint = (codePoint << 6) | (static_cast<std::uint8_t>(bytes[i]) & 0x3F);
    return codePoint;
}

bool WellFormed(char32_t codePoint, int length)
{
    constexpr char32_t Smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (codePoint < Smallest[length]) return false;  // overlong
    if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return false;
    return codePoint <= 0x10FFFF;
}

// One more byte of a UTF-8 character.
void FeedUtf8(KeyDecoder& decoder, std::uint8_t byte)
{
    std::string& held = decoder.Held;
    if (!IsContinuation(byte)) {
        held.clear();  // cut short: what came is dropped, this byte starts afresh
        FeedFresh(decoder, byte);
        return;
    }
    held += static_cast<char>(byte);
    const int length = Utf8Length(static_cast<std::uint8_t>(held[0]));
    if (static_cast<int>(held.size()) < length) return;
    const char32_t codePoint = DecodeUtf8(held);
    held.clear();
    if (!WellFormed(codePoint, length)) return;
    // A glyph that lives on a control byte (the heart on 3, the arrow on 27)
    // would act as that control key, so it is no typed character.
    const int cp437 = Cp437FromCodePoint(codePoint);
    if (cp437 >= 0x80) PushCode(decoder, cp437);
}

// A byte with nothing held before it.
void FeedFresh(KeyDecoder& decoder, std::uint8_t byte)
{
    if (byte == Escape) {
        decoder.Held.assign(1, static_cast<char>(Escape));
    } else if (byte >= 0x80 && decoder.SingleByte != nullptr) {
        // A character of its own; one that code page 437 lacks cannot be typed.
        const int cp437 = (*decoder.SingleByte)[byte];
        if (cp437 >= 0x80) PushCode(decoder, cp437);
    } else if (byte >= 0x80) {
        if (Utf8Length(byte) > 0) decoder.Held = static_cast<char>(byte);
    } else {
        PushPlain(decoder, byte);
    }
}

}  // namespace

void DecoderFeed(KeyDecoder& decoder, std::uint8_t byte)
{
    if (decoder.Held.empty())
        FeedFresh(decoder, byte);
    else if (decoder.Held[0] == Escape)
        FeedEscape(decoder, byte);
    else
        FeedUtf8(decoder, byte);
}

void DecoderTimeout(KeyDecoder& decoder)
{
    if (decoder.Held == "\x1b") PushCode(decoder, EscapeKey);
    decoder.Held.clear();
}

bool DecoderWaiting(const KeyDecoder& decoder)
{
    return !decoder.Held.empty();
}

bool DecoderTakeKey(KeyDecoder& decoder, int& code)
{
    if (decoder.Taken == decoder.Ready.size()) return false;
    code = decoder.Ready[decoder.Taken++];
    if (decoder.Taken == decoder.Ready.size()) {
        decoder.Ready.clear();
        decoder.Taken = 0;
    }
    return true;
}
