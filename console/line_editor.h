// The line editor: one line of text edited in place in a field of its own
// colours, with insert and overwrite modes.
#pragma once

#include <cstdint>

#include "runtime/text.h"

// Start of the program: insert mode on.
void InitLineEditor();

// Edits `initialText` in a field `maximumLength` characters wide at (column,
// row), or at the cursor when either is 0. The text may grow to 255
// characters, scrolling through the field. Enter gives the edited text,
// Escape the initial text as passed. Returns with the cursor hidden.
Text EditLine(std::int16_t column, std::int16_t row, std::int16_t maximumLength, std::int16_t background,
              std::int16_t foreground, const Text& initialText);
