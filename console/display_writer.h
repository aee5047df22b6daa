// The display writer: writes texts to the console, interpreting the host
// game's colour codes, form feed, tab and a subset of ANSI sequences.
#pragma once

#include <source_location>

#include "runtime/text.h"

// Writes `text` through the walk; no line end follows. The console write is
// checked at the caller's place.
void CodedWrite(const Text& text, std::source_location where = std::source_location::current());
// CodedWrite, then a line end straight to the console.
void CodedWriteLn(const Text& text, std::source_location where = std::source_location::current());

// Start of the program: every flag off, no sequence, colour 0, no stored cursor.
void InitDisplayWriter();
