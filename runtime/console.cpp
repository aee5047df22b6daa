// Console output on the in-memory screen: cursor, colours, clearing, and
// writing with the PC console's wrap and scroll. The console stands above the
// failure convention, which it obeys at each write: a break or a signal is
// noticed first, and nothing is written while a code is pending. The
// runtime's own report of a stop goes onto the screen below the console.
#include "runtime/console.h"

#include "runtime/failure.h"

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

void ConsoleWrite(char character)
{
    NoticeBreakAndSignals();
    if (PendingIoError() != 0) return;
    PutOnScreen(character);
}

void ConsoleWrite(std::string_view text)
{
    NoticeBreakAndSignals();
    if (PendingIoError() != 0) return;
    PutOnScreen(text);
}

void ConsoleWriteChecked(std::string_view text) { PutOnScreen(text); }

void ConsoleWriteLn()
{
    ConsoleWrite('\r');
    ConsoleWrite('\n');
}
