// Console output on the in-memory screen: cursor, colours, clearing, and
// writing with the PC console's wrap and scroll.
#include "runtime/console.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "runtime/failure.h"

ScreenMemory Screen;

void ResetScreen(ScreenMemory& screen)
{
    for (std::size_t i = 0; i < screen.Cells.size(); i += 2) {
        screen.Cells[i] = ' ';
        screen.Cells[i + 1] = DefaultAttribute;
    }
    screen.TopRow = 0;
    screen.Column = 1;
    screen.Row = 1;
    screen.Shape = CursorShape::Underline;
    screen.Attribute = DefaultAttribute;
    screen.PendingBells = 0;
}

std::array<std::uint8_t, ScreenBytes> CellsInOrder(const ScreenMemory& screen)
{
    std::array<std::uint8_t, ScreenBytes> cells;
    const std::size_t split = static_cast<std::size_t>(screen.TopRow) * ScreenColumns * 2;
    std::copy(screen.Cells.begin() + split, screen.Cells.end(), cells.begin());
    std::copy(screen.Cells.begin(), screen.Cells.begin() + split, cells.end() - split);
    return cells;
}

void SetCellsInOrder(ScreenMemory& screen, const std::array<std::uint8_t, ScreenBytes>& cells)
{
    screen.Cells = cells;
    screen.TopRow = 0;
}

void MoveCursor(int column, int row)
{
    if (column < 1 || column > ScreenColumns || row < 1 || row > ScreenRows) return;
    Screen.Column = column;
    Screen.Row = row;
}

int CursorColumn() { return Screen.Column; }
int CursorRow() { return Screen.Row; }

std::uint8_t WithForeground(std::uint8_t attribute, int colour)
{
    int blink = 0;
    if (colour > 15) {
        colour &= 15;
        blink = 0x80;
    }
    return static_cast<std::uint8_t>((attribute & 0x70) | blink | (colour & 15));
}

std::uint8_t WithBackground(std::uint8_t attribute, int colour)
{
    return static_cast<std::uint8_t>((attribute & 0x8F) | ((colour & 7) << 4));
}

void SetForeground(int colour) { Screen.Attribute = WithForeground(Screen.Attribute, colour); }
void SetBackground(int colour) { Screen.Attribute = WithBackground(Screen.Attribute, colour); }
std::uint8_t CurrentAttribute() { return Screen.Attribute; }
void SetAttribute(std::uint8_t attribute) { Screen.Attribute = attribute; }

void SetCursorShape(CursorShape shape) { Screen.Shape = shape; }

static void BlankCells(std::size_t from, std::size_t to)
{
    // Copies of a blank row, kept while the colours stay: the scroll blanks
    // a row for every line of a long listing.
    static std::array<std::uint8_t, ScreenColumns * 2> blankRow;
    static int rowAttribute = -1;
    if (rowAttribute != Screen.Attribute) {
        for (std::size_t i = 0; i < blankRow.size(); i += 2) {
            blankRow[i] = ' ';
            blankRow[i + 1] = Screen.Attribute;
        }
        rowAttribute = Screen.Attribute;
    }
    for (std::size_t at = from; at < to; at += blankRow.size())
        std::memcpy(Screen.Cells.data() + at, blankRow.data(), std::min(blankRow.size(), to - at));
}

void ClearScreen()
{
    Screen.TopRow = 0;
    BlankCells(0, Screen.Cells.size());
    Screen.Column = 1;
    Screen.Row = 1;
}

void ClearToLineEnd()
{
    BlankCells(ScreenOffset(Screen, Screen.Column, Screen.Row), ScreenOffset(Screen, 1, Screen.Row) + ScreenColumns * 2);
}

static void LineFeed()
{
    if (Screen.Row < ScreenRows) {
        ++Screen.Row;
        return;
    }
    // The top row leaves the screen and comes back, blank, as its last row.
    Screen.TopRow = Screen.TopRow + 1 == ScreenRows ? 0 : Screen.TopRow + 1;
    const std::size_t lastRow = ScreenOffset(Screen, 1, ScreenRows);
    BlankCells(lastRow, lastRow + ScreenColumns * 2);
}

static void PutCharacter(char character)
{
    switch (character) {
    case '\b':
        if (Screen.Column > 1) --Screen.Column;
        return;
    case '\r':
        Screen.Column = 1;
        return;
    case '\n':
        LineFeed();
        return;
    case '\a':
        ++Screen.PendingBells;
        return;
    default:
        break;
    }
    const std::size_t offset = ScreenOffset(Screen, Screen.Column, Screen.Row);
    Screen.Cells[offset] = static_cast<std::uint8_t>(character);
    Screen.Cells[offset + 1] = Screen.Attribute;
    if (++Screen.Column > ScreenColumns) {
        Screen.Column = 1;
        LineFeed();
    }
}

void ConsoleWrite(char character)
{
    NoticeBreakAndSignals();
    if (PendingIoError() != 0) return;
    PutCharacter(character);
}

static bool MovesTheCursorItself(char character)
{
    // All four are below 14: one comparison passes every printable character.
    return static_cast<unsigned char>(character) <= '\r' &&
           (character == '\b' || character == '\r' || character == '\n' || character == '\a');
}

void ConsoleWrite(std::string_view text)
{
    NoticeBreakAndSignals();
    if (PendingIoError() != 0) return;
    ConsoleWriteChecked(text);
}

void ConsoleWriteChecked(std::string_view text)
{
    const char* next = text.data();
    const char* const end = next + text.size();
    while (next < end) {
        if (MovesTheCursorItself(*next)) {
            PutCharacter(*next++);
            continue;
        }
        // Glyphs up to the end of the row go straight into the cells, the
        // cursor and colours held aside meanwhile; the last column wraps.
        const std::size_t room = static_cast<std::size_t>(ScreenColumns - Screen.Column + 1);
        const std::size_t most = std::min(room, static_cast<std::size_t>(end - next));
        const std::uint8_t attribute = Screen.Attribute;
        std::uint8_t* cell = Screen.Cells.data() + ScreenOffset(Screen, Screen.Column, Screen.Row);
        std::size_t written = 0;
        for (; written < most && !MovesTheCursorItself(next[written]); ++written) {
            cell[2 * written] = static_cast<std::uint8_t>(next[written]);
            cell[2 * written + 1] = attribute;
        }
        next += written;
        if (written == room) {
            Screen.Column = 1;
            LineFeed();
        } else {
            Screen.Column += static_cast<int>(written);
        }
    }
}

void ConsoleWriteLn()
{
    ConsoleWrite('\r');
    ConsoleWrite('\n');
}
