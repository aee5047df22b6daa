// The 80 x 25 text screen as video memory holds it: a character byte and a
// colour attribute byte per cell, plus the cursor and the current colours;
// and characters put on it at the cursor, with nothing checked on the way.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

constexpr int ScreenColumns = 80;
constexpr int ScreenRows = 25;
constexpr int ScreenBytes = ScreenColumns * ScreenRows * 2;

enum class CursorShape : std::uint8_t { Underline, Block, Hidden };

// An attribute byte: bits 0-3 foreground, 4-6 background, 7 blink.
constexpr std::uint8_t DefaultAttribute = 0x07;

struct ScreenMemory {
    // The cells row after row as video memory holds them, except that the
    // rows turn like a ring: screen row 1 is the row TopRow of Cells, so
    // that scrolling moves TopRow instead of copying the whole screen (a long
    // listing scrolls once per line). SaveScreen and the accessors below
    // give the rows in screen order.
    std::array<std::uint8_t, ScreenBytes> Cells{};
    int TopRow = 0;  // 0 to 24
    int Column = 1;  // 1 to 80
    int Row = 1;     // 1 to 25
    CursorShape Shape = CursorShape::Underline;
    std::uint8_t Attribute = DefaultAttribute;  // the colours the next output uses
    int PendingBells = 0;                       // bells written since the last frame
};

extern ScreenMemory Screen;

// The offset of a cell in a plain 80 x 25 array, rows from the top.
inline std::size_t CellOffset(int column, int row)
{
    return static_cast<std::size_t>(((row - 1) * ScreenColumns + (column - 1)) * 2);
}

// The offset of a cell of the screen in its Cells.
inline std::size_t ScreenOffset(const ScreenMemory& screen, int column, int row)
{
    int stored = row - 1 + screen.TopRow;
    if (stored >= ScreenRows) stored -= ScreenRows;
    return static_cast<std::size_t>((stored * ScreenColumns + (column - 1)) * 2);
}

inline std::uint8_t CellCharacter(const ScreenMemory& screen, int column, int row)
{
    return screen.Cells[ScreenOffset(screen, column, row)];
}

inline std::uint8_t CellAttribute(const ScreenMemory& screen, int column, int row)
{
    return screen.Cells[ScreenOffset(screen, column, row) + 1];
}

// The cells in screen order, as video memory holds them.
std::array<std::uint8_t, ScreenBytes> CellsInOrder(const ScreenMemory& screen);
// Puts cells in screen order back.
void SetCellsInOrder(ScreenMemory& screen, const std::array<std::uint8_t, ScreenBytes>& cells);

// A blank screen in the default colours, cursor at the top left.
void ResetScreen(ScreenMemory& screen);

// These work on Screen, at its cursor and in its current colours.
// Blanks the cells of Screen.Cells from `from` up to `to`.
void BlankCells(std::size_t from, std::size_t to);
// Writes at the cursor, wrapping after column 80 and scrolling below row 25.
// Backspace moves left without erasing, CR goes to column 1, LF one row
// down, bell is counted for the next frame; every other byte shows as its
// glyph. No check of any kind: the console's writes make them.
void PutOnScreen(char character);
void PutOnScreen(std::string_view text);
