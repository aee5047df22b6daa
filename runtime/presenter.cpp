// Mirrors the in-memory screen onto an ANSI terminal: only what changed is
// sent, with the fewest colour changes and cursor moves, as one buffer per frame.
#include "runtime/presenter.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "runtime/cp437.h"

namespace {

// After a write into column 80 the cursor waits at the margin; terminals
// disagree on relative moves from there, so only absolute ones are used.
constexpr int PendingColumn = ScreenColumns + 1;
constexpr std::uint8_t BlinkBit = 0x80;

struct Cell {
    std::uint8_t Character;
    std::uint8_t Attribute;
};

bool IsBlank(std::uint8_t character) { return character == ' ' || character == 0; }

// Byte 0 and the space show the same glyph.
bool SameLook(Cell a, Cell b)
{
    return a.Attribute == b.Attribute && (a.Character == b.Character || (IsBlank(a.Character) && IsBlank(b.Character)));
}

Cell ScreenCell(const ScreenMemory& screen, int column, int row)
{
    return {CellCharacter(screen, column, row), CellAttribute(screen, column, row)};
}

Cell ShownCell(const Presenter& presenter, int column, int row)
{
    const std::size_t at = CellOffset(column, row);
    return {presenter.Shown[at], presenter.Shown[at + 1]};
}

void SetShown(Presenter& presenter, int column, int row, Cell cell)
{
    const std::size_t at = CellOffset(column, row);
    presenter.ShownNonBlank[row - 1] += static_cast<std::int16_t>(!IsBlank(cell.Character) - !IsBlank(presenter.Shown[at]));
    presenter.Shown[at] = cell.Character;
    presenter.Shown[at + 1] = cell.Attribute;
}

// The row as the terminal shows it is byte for byte the screen's: nothing
// in it to look at cell by cell.
bool RowAsShown(const Presenter& presenter, const ScreenMemory& screen, int row)
{
    return std::memcmp(&presenter.Shown[CellOffset(1, row)], &screen.Cells[ScreenOffset(screen, 1, row)],
                       ScreenColumns * 2) == 0;
}

int NonBlankCells(const ScreenMemory& screen, int row)
{
    const std::uint8_t* cells = &screen.Cells[ScreenOffset(screen, 1, row)];
    int count = 0;
    for (int column = 0; column < ScreenColumns; ++column) count += !IsBlank(cells[column * 2]);
    return count;
}

std::string Number(int value) { return std::to_string(value); }

void AppendGlyph(const Charset* characters, std::uint8_t character, std::string& out)
{
    const GlyphBytes& glyph = characters != nullptr ? characters->Glyphs[character] : Cp437Utf8[character];
    out.append(glyph.Bytes, glyph.Size);
}

// PC colour order has blue in bit 0 and red in bit 2; ANSI the other way round.
int AnsiColour(int pc)
{
    constexpr int Ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return Ansi[pc & 7];
}

void SetAttribute(Presenter& presenter, int attribute, std::string& out)
{
    if (presenter.Attribute == attribute) return;
    const int foreground = attribute & 0x0F;
    const int background = (attribute >> 4) & 0x07;
    const bool blink = (attribute & BlinkBit) != 0;
    const std::string foregroundCode = Number(foreground < 8 ? 30 + AnsiColour(foreground) : 90 + AnsiColour(foreground));
    const std::string backgroundCode = Number(40 + AnsiColour(background));
    // The terminal's default colours are none of the sixteen, so a reset
    // must always be followed by both colours.
    std::string parameters = "0;" + foregroundCode + ";" + backgroundCode + (blink ? ";5" : "");
    const int current = presenter.Attribute;
    if (current >= 0) {
        std::string changes;
        const auto add = [&changes](const std::string& code) { changes += (changes.empty() ? "" : ";") + code; };
        if ((current & 0x0F) != foreground) add(foregroundCode);
        if (((current >> 4) & 0x07) != background) add(backgroundCode);
        if (((current & BlinkBit) != 0) != blink) add(blink ? "5" : "25");
        if (changes.size() <= parameters.size()) parameters = changes;
    }
    out += "\x1b[" + parameters + "m";
    presenter.Attribute = attribute;
}

// The last screen row the terminal shows.
int BottomRow(const Presenter& presenter)
{
    return presenter.Top + std::min(presenter.TerminalRows, ScreenRows) - 1;
}

std::string CursorPosition(int column, int row)
{
    if (column == 1) return row == 1 ? "\x1b[H" : "\x1b[" + Number(row) + "H";
    return "\x1b[" + Number(row) + ";" + Number(column) + "H";
}

std::string RelativeMove(int distance, char direction)
{
    return "\x1b[" + (distance > 1 ? Number(distance) : "") + direction;
}

// The cells between the cursor and `column`, written again as they are
// shown; false when they are not all in the terminal's current colours.
bool RewriteGap(const Presenter& presenter, int column, std::string& bytes)
{
    for (int c = presenter.Column; c < column; ++c) {
        const Cell cell = ShownCell(presenter, c, presenter.Row);
        if (cell.Attribute != presenter.Attribute) return false;
        AppendGlyph(presenter.Characters, cell.Character, bytes);
    }
    return true;
}

void MoveCursor(Presenter& presenter, int column, int row, std::string& out)
{
    if (presenter.Column == column && presenter.Row == row) return;
    std::string best = CursorPosition(column, row - presenter.Top + 1);
    const auto consider = [&best](std::string candidate) {
        if (candidate.size() < best.size()) best = std::move(candidate);
    };
    const bool known = presenter.Column > 0 && presenter.Row > 0;
    if (known && column == 1 && row == presenter.Row) consider("\r");
    // Never from the terminal's last row: a line feed there would scroll
    // the terminal; the rows drawn all lie within the window, so row + 1 does.
    if (known && column == 1 && row == presenter.Row + 1) consider("\r\n");
    if (known && row == presenter.Row && presenter.Column < PendingColumn) {
        if (column > presenter.Column) {
            consider(RelativeMove(column - presenter.Column, 'C'));
            std::string gap;
            if (RewriteGap(presenter, column, gap)) consider(gap);
        } else {
            consider(RelativeMove(presenter.Column - column, 'D'));
            if (column == presenter.Column - 1) consider("\b");
        }
    }
    out += best;
    presenter.Column = column;
    presenter.Row = row;
}

void WriteCell(Presenter& presenter, Cell cell, int column, int row, std::string& out)
{
    MoveCursor(presenter, column, row, out);
    SetAttribute(presenter, cell.Attribute, out);
    AppendGlyph(presenter.Characters, cell.Character, out);
    SetShown(presenter, column, row, cell);
    presenter.Column = column + 1;
}

// A row's cells, character and attribute byte after byte from column 1.
const std::uint8_t* ScreenRowCells(const ScreenMemory& screen, int row)
{
    return &screen.Cells[ScreenOffset(screen, 1, row)];
}

const std::uint8_t* ShownRowCells(const Presenter& presenter, int row) { return &presenter.Shown[CellOffset(1, row)]; }

bool SameLookAt(const std::uint8_t* shown, const std::uint8_t* cells, int column)
{
    const std::size_t at = static_cast<std::size_t>(column - 1) * 2;
    return SameLook({shown[at], shown[at + 1]}, {cells[at], cells[at + 1]});
}

void DrawChangedCells(Presenter& presenter, const ScreenMemory& screen, int row, int from, int to, std::string& out)
{
    const std::uint8_t* cells = ScreenRowCells(screen, row);
    const std::uint8_t* shown = ShownRowCells(presenter, row);
    for (int column = from; column <= to; ++column) {
        if (SameLookAt(shown, cells, column)) continue;
        const std::size_t at = static_cast<std::size_t>(column - 1) * 2;
        WriteCell(presenter, {cells[at], cells[at + 1]}, column, row, out);
    }
}

// Erases the row from `column` on in the colours of `blank` (terminals
// erase with the current colours, without blink), then draws what differs.
void DrawWithErasedTail(Presenter& presenter, const ScreenMemory& screen, int row, int column, Cell blank,
                        std::string& out)
{
    DrawChangedCells(presenter, screen, row, 1, column - 1, out);
    MoveCursor(presenter, column, row, out);
    SetAttribute(presenter, blank.Attribute, out);
    out += "\x1b[K";
    for (int c = column; c <= ScreenColumns; ++c) SetShown(presenter, c, row, {' ', blank.Attribute});
    DrawChangedCells(presenter, screen, row, column, ScreenColumns, out);
}

int FirstChanged(const Presenter& presenter, const ScreenMemory& screen, int row, int from)
{
    const std::uint8_t* cells = ScreenRowCells(screen, row);
    const std::uint8_t* shown = ShownRowCells(presenter, row);
    for (int column = from; column <= ScreenColumns; ++column)
        if (!SameLookAt(shown, cells, column)) return column;
    return 0;
}

// Draws one row cell by cell, or with an erase to the end of the row where
// the row ends in blanks: whichever gives fewer bytes.
void UpdateRow(Presenter& presenter, const ScreenMemory& screen, int row, std::string& out)
{
    if (RowAsShown(presenter, screen, row)) return;
    const int firstChanged = FirstChanged(presenter, screen, row, 1);
    if (firstChanged == 0) return;
    Presenter bestState = presenter;
    std::string best;
    DrawChangedCells(bestState, screen, row, firstChanged, ScreenColumns, best);

    const Cell last = ScreenCell(screen, ScreenColumns, row);
    if (IsBlank(last.Character) && (last.Attribute & BlinkBit) == 0) {
        int tail = ScreenColumns;
        while (tail > 1 && SameLook(ScreenCell(screen, tail - 1, row), last)) --tail;
        const int firstChangedInTail = FirstChanged(presenter, screen, row, tail);
        // Erasing only the tail first: on a tie the text is written before the erase.
        std::vector<int> eraseFrom;
        if (firstChangedInTail > firstChanged) eraseFrom.push_back(firstChangedInTail);
        eraseFrom.push_back(firstChanged);
        for (int column : eraseFrom) {
            Presenter trial = presenter;
            std::string bytes;
            DrawWithErasedTail(trial, screen, row, column, last, bytes);
            if (bytes.size() < best.size()) {
                best = std::move(bytes);
                bestState = trial;
            }
        }
    }
    out += best;
    presenter = bestState;
}

void DrawChanges(Presenter& presenter, const ScreenMemory& screen, std::string& out)
{
    for (int row = presenter.Top; row <= BottomRow(presenter); ++row) UpdateRow(presenter, screen, row, out);
}

// The colours the clear uses: those of most blanks in the window, so that
// fewest cells need drawing afterwards. Erased cells never blink.
std::uint8_t CommonestBlankAttribute(const Presenter& presenter, const ScreenMemory& screen)
{
    std::array<int, 128> counts{};
    for (int row = presenter.Top; row <= BottomRow(presenter); ++row) {
        for (int column = 1; column <= ScreenColumns; ++column) {
            const Cell cell = ScreenCell(screen, column, row);
            if (IsBlank(cell.Character) && (cell.Attribute & BlinkBit) == 0) ++counts[cell.Attribute];
        }
    }
    std::uint8_t commonest = DefaultAttribute;
    for (std::size_t attribute = 0; attribute < counts.size(); ++attribute)
        if (counts[attribute] > counts[commonest]) commonest = static_cast<std::uint8_t>(attribute);
    return commonest;
}

void DrawFromClear(Presenter& presenter, const ScreenMemory& screen, std::string& out)
{
    const std::uint8_t blank = CommonestBlankAttribute(presenter, screen);
    SetAttribute(presenter, blank, out);
    out += "\x1b[2J";
    for (int row = 1; row <= ScreenRows; ++row)
        for (int column = 1; column <= ScreenColumns; ++column) SetShown(presenter, column, row, {' ', blank});
    presenter.Valid = true;
    DrawChanges(presenter, screen, out);
}

// The cells, whichever way is shorter: the changes alone, or a clear and
// everything that is not blank.
void DrawCells(Presenter& presenter, const ScreenMemory& screen, std::string& out)
{
    if (!presenter.Valid) {
        DrawFromClear(presenter, screen, out);
        return;
    }
    // A redraw from a clear writes "ESC [2J" and every cell that is not
    // blank at the least: it is tried only when the changes cost more.
    std::size_t redrawAtLeast = 4;
    for (int row = presenter.Top; row <= BottomRow(presenter); ++row)
        redrawAtLeast += static_cast<std::size_t>(RowAsShown(presenter, screen, row) ? presenter.ShownNonBlank[row - 1]
                                                                                     : NonBlankCells(screen, row));
    Presenter changed = presenter;
    std::string changes;
    DrawChanges(changed, screen, changes);
    if (changes.size() > redrawAtLeast) {
        Presenter cleared = presenter;
        std::string redraw;
        DrawFromClear(cleared, screen, redraw);
        if (redraw.size() < changes.size()) {
            changes = std::move(redraw);
            changed = cleared;
        }
    }
    out += changes;
    presenter = changed;
}

void SetShape(Presenter& presenter, CursorShape shape, std::string& out)
{
    if (presenter.Shape == static_cast<int>(shape)) return;
    switch (shape) {
    case CursorShape::Underline: out += "\x1b[?25h\x1b[4 q"; break;
    case CursorShape::Block: out += "\x1b[?25h\x1b[2 q"; break;
    case CursorShape::Hidden: out += "\x1b[?25l"; break;
    }
    presenter.Shape = static_cast<int>(shape);
}

bool TerminalTooSmall(const Presenter& presenter)
{
    return presenter.TerminalColumns < ScreenColumns || presenter.TerminalRows < FewestTerminalRows;
}

// A window shorter than the screen follows the cursor. When it moves, the
// terminal's rows show other screen rows, so all of it is drawn again.
void PlaceWindow(Presenter& presenter, const ScreenMemory& screen)
{
    const int top = ViewportTop(presenter.Top, screen.Row, std::min(presenter.TerminalRows, ScreenRows));
    if (top == presenter.Top) return;
    presenter.Top = top;
    presenter.Valid = false;
    presenter.Column = presenter.Row = 0;
}

void ShowTooSmall(Presenter& presenter, std::string& out)
{
    if (presenter.TooSmallShown) return;
    out += "\x1b[0m\x1b[2J\x1b[H";
    out += "This program needs a terminal of at least 80 x 20 (this one is " + Number(presenter.TerminalColumns) +
           " x " + Number(presenter.TerminalRows) + "). Ctrl-C quits.";
    presenter.TooSmallShown = true;
    presenter.Valid = false;
    presenter.Attribute = -1;
    presenter.Column = presenter.Row = 0;  // the message may have wrapped
}

void RingBells(const ScreenMemory& screen, std::string& out)
{
    out.append(static_cast<std::size_t>(std::max(screen.PendingBells, 0)), '\a');
}

}  // namespace

void PresentFrame(Presenter& presenter, const ScreenMemory& screen, std::string& out)
{
    if (TerminalTooSmall(presenter)) {
        ShowTooSmall(presenter, out);
        RingBells(screen, out);
        return;
    }
    if (presenter.TooSmallShown) {
        presenter.TooSmallShown = false;
        presenter.Valid = false;
    }
    PlaceWindow(presenter, screen);
    DrawCells(presenter, screen, out);
    RingBells(screen, out);
    MoveCursor(presenter, std::clamp(screen.Column, 1, ScreenColumns), std::clamp(screen.Row, 1, ScreenRows), out);
    SetShape(presenter, screen.Shape, out);
}

int ViewportTop(int top, int cursorRow, int windowRows)
{
    windowRows = std::clamp(windowRows, 1, ScreenRows);
    cursorRow = std::clamp(cursorRow, 1, ScreenRows);
    if (cursorRow < top) top = cursorRow;
    if (cursorRow > top + windowRows - 1) top = cursorRow - windowRows + 1;
    return std::clamp(top, 1, ScreenRows - windowRows + 1);
}

void InvalidatePresenter(Presenter& presenter)
{
    presenter.Valid = false;
    presenter.Column = presenter.Row = 0;
    presenter.Attribute = -1;
    presenter.Shape = -1;
    presenter.TooSmallShown = false;
}

std::string TerminalEnterBytes()
{
    return "\x1b[?1049h\x1b[0m\x1b[2J\x1b[H";
}

std::string TerminalLeaveBytes()
{
    return "\x1b[0m\x1b[0 q\x1b[?25h\x1b[?1049l";
}

std::string FinalScreenText(const ScreenMemory& screen, const Charset* characters)
{
    std::vector<std::string> lines;
    const int lastRow = std::clamp(screen.Row, 1, ScreenRows);
    for (int row = 1; row <= lastRow; ++row) {
        std::string line;
        for (int column = 1; column <= ScreenColumns; ++column)
            AppendGlyph(characters, CellCharacter(screen, column, row), line);
        line.erase(line.find_last_not_of(' ') + 1);
        lines.push_back(std::move(line));
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}
