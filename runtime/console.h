// Console primitives on the in-memory screen: cursor, colours, writing with
// wrap and scroll, and the keyboard (one key at a time, or a typed line).
#pragma once

#include <cstdint>
#include <source_location>
#include <string_view>

#include "runtime/screen.h"
#include "runtime/text.h"

void MoveCursor(int column, int row);  // off the screen it is ignored
int CursorColumn();
int CursorRow();

void SetForeground(int colour);  // above 15: its low four bits, blinking
void SetBackground(int colour);  // only the low three bits count
// The colours the next output uses, as an attribute byte, and all of them
// set at once.
std::uint8_t CurrentAttribute();
void SetAttribute(std::uint8_t attribute);
// What SetForeground and SetBackground make of `attribute`.
std::uint8_t WithForeground(std::uint8_t attribute, int colour);
std::uint8_t WithBackground(std::uint8_t attribute, int colour);
void SetCursorShape(CursorShape shape);

void ClearScreen();      // blanks in the current colours, cursor to (1,1)
void ClearToLineEnd();   // blanks from the cursor to column 80; the cursor stays

// Writes at the cursor in the current colours, wrapping after column 80 and
// scrolling below row 25. Backspace moves left without erasing, CR goes to
// column 1, LF one row down, bell beeps; every other byte shows as its glyph.
// Nothing is written while an I/O error is pending.
void ConsoleWrite(char character);
void ConsoleWrite(std::string_view text);
// ConsoleWrite for a caller that has itself noticed a break or a signal and
// found no I/O error pending, once for many writes.
void ConsoleWriteChecked(std::string_view text);
void ConsoleWriteLn();

// Start of the program: the keyboard expects a character, not a scan code.
void InitKeyboard();

// One key, without echo: its character, or 0 and then the PC scan code.
char ReadKeystroke();

// A typed line with echo; Backspace erases, Enter ends it and moves to the
// next row. At most `mostTyped` characters are typed (126 unless told); the
// first `max` are kept. Extended keys and control keys other than these are
// ignored. The read is checked at the caller's place.
constexpr std::size_t MostTypedCharacters = 126;
Text ConsoleReadLine(std::size_t max, std::size_t mostTyped = MostTypedCharacters,
                     std::source_location where = std::source_location::current());

// The terminal shows the screen as it stands now (output is otherwise
// buffered until the program waits).
void PresentScreen();
