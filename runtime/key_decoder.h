// Turns the bytes a terminal sends into PC key codes: characters as they
// are, extended keys as 0 followed by the scan code.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

struct KeyDecoder {
    std::string Held;        // bytes of a sequence or UTF-8 character not yet complete
    std::deque<int> Ready;   // PC codes decoded, oldest first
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
