// The display writer: writes texts to the console, interpreting the host
// game's colour codes, form feed, tab and a subset of ANSI sequences.
#pragma once

#include <cstdint>
#include <source_location>
#include <string_view>

#include "runtime/text.h"

// Writes `text` through the walk; no line end follows. The console write is
// checked at the caller's place.
void CodedWrite(const Text& text, std::source_location where = std::source_location::current());
// CodedWrite, then a line end straight to the console.
void CodedWriteLn(const Text& text, std::source_location where = std::source_location::current());

// "  `2(`0<number>`2) <text>" through CodedWriteLn, the whole cut at 255
// characters, as the lists are shown while they are read.
void WriteNumberedLine(std::int32_t number, std::string_view text,
                       std::source_location where = std::source_location::current());
// The same line built as a text and walked whatever it holds; the yardstick
// WriteNumberedLine's shortcut is held to.
void WriteNumberedLineWalked(std::int32_t number, std::string_view text,
                             std::source_location where = std::source_location::current());

// What of `text` the numbered line of `number` shows: the whole
// line keeps to 255 characters.
std::string_view NumberedLineText(std::int32_t number, std::string_view text);

// The foreground colour that the colour code of `code` sets (SetForeground's
// value, 20 for the blinking red), or -1 for a code that sets none.
int ForegroundOfCode(char code);

// Output that a room above the writer holds back from the screen (the lines
// of a listing that only scroll, which are drawn through the writer): while
// some is held, the writer has it drawn before anything it shows itself, so
// that it keeps its place, and has it forgotten when it starts afresh. The
// holder says so itself once nothing is held: HeldOutput{}.
struct HeldOutput {
    void (*Draw)();
    void (*Forget)();
};
void SetHeldOutput(HeldOutput held);

// Start of the program: whatever was held back forgotten, every flag off, no
// sequence, colour 0, no stored cursor.
void InitDisplayWriter();
