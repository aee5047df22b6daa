// Turns the bytes a terminal sends into PC key codes: characters as they
// are, extended keys as 0 followed by the scan code.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct KeyDecoder {
    std::string Held;        // bytes of a sequence or UTF-8 character not yet complete
    std::vector<int> Ready;  // PC codes decoded, oldest first, from Taken on
    std::size_t Taken = 0;
    // A terminal of one byte a character: the code page 437 byte of each
    // byte above 0x7F typed, -1 for none. None: the terminal sends UTF-8.
    const std::array<std::int16_t, 256>* SingleByte = nullptr;
};

// One byte from the terminal.
void DecoderFeed(KeyDecoder& decoder, std::uint8_t byte);
// No further byte came within the escape wait (about 50 ms): a lone Escape
// becomes the Escape key; any other unfinished sequence is dropped.
void DecoderTimeout(KeyDecoder& decoder);
// True while bytes are held, so the reader should wait only briefly.
bool DecoderWaiting(const KeyDecoder& decoder);
// Takes the oldest decoded code, if any.
bool DecoderTakeKey(KeyDecoder& decoder, int& code);
