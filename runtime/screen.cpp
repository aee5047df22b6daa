// The in-memory screen, and characters put on it at the cursor as the PC's
// video BIOS puts them: wrapping after column 80, scrolling below row 25.
// It lies below the console, which adds DOS's checks to each write, and
// below the failure report, which the runtime puts on the screen itself.
#include "runtime/screen.h"

#include <algorithm>
#include <cstring>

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

void BlankCells(std::size_t from, std::size_t to)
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

void PutOnScreen(char character)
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

static bool MovesTheCursorItself(char character)
{
    // All four are below 14: one comparison passes every printable character.
    return static_cast<unsigned char>(character) <= '\r' &&
           (character == '\b' || character == '\r' || character == '\n' || character == '\a');
}

void PutOnScreen(std::string_view text)
{
    const char* next = text.data();
    const char* const end = next + text.size();
    while (next < end) {
        if (MovesTheCursorItself(*next)) {
            PutOnScreen(*next++);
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
