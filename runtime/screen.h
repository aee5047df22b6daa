// The 80 x 25 text screen as video memory holds it: a character byte and a
// colour attribute byte per cell, plus the cursor and the current colours.
#pragma once

#include <array>
#include <cstdint>

constexpr int ScreenColumns = 80;
constexpr int ScreenRows = 25;
constexpr int ScreenBytes = ScreenColumns * ScreenRows * 2;

enum class CursorShape : std::uint8_t { Underline, Block, Hidden };

// An attribute byte: bits 0-3 foreground, 4-6 background, 7 blink.
constexpr std::uint8_t DefaultAttribute = 0x07;

struct ScreenMemory {
    std::array<std::uint8_t, ScreenBytes> Cells{};
    int Column = 1;  // 1 to 80
    int Row = 1;     // 1 to 25
    CursorShape Shape = CursorShape::Underline;
    std::uint8_t Attribute = DefaultAttribute;  // the colours the next output uses
    int PendingBells = 0;                       // bells written since the last frame
};

extern ScreenMemory Screen;

inline std::size_t CellOffset(int column, int row)
{
    return static_cast<std::size_t>(((row - 1) * ScreenColumns + (column - 1)) * 2);
}

inline std::uint8_t CellCharacter(const ScreenMemory& screen, int column, int row)
{
    return screen.Cells[CellOffset(column, row)];
}

inline std::uint8_t CellAttribute(const ScreenMemory& screen, int column, int row)
{
    return screen.Cells[CellOffset(column, row) + 1];
}

// A blank screen in the default colours, cursor at the top left.
void ResetScreen(ScreenMemory& screen);
