// Mirrors the in-memory screen onto an ANSI terminal: only what changed is
// sent, with the fewest colour changes, as one buffer per frame.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "runtime/charset.h"
#include "runtime/screen.h"

struct Presenter {
    std::array<std::uint8_t, ScreenBytes> Shown{};  // what the terminal shows now
    bool Valid = false;       // false: the terminal's contents are unknown
    int Column = 0, Row = 0;  // where the terminal's cursor is, 0 when unknown
    int Attribute = -1;       // the terminal's current colours as a PC attribute, -1 unknown
    int Shape = -1;           // the terminal's cursor shape, -1 unknown
    int TerminalColumns = 80, TerminalRows = 25;
    bool TooSmallShown = false;
    int Top = 1;  // the screen row on the terminal's first row
    const Charset* Characters = nullptr;  // the bytes of each glyph; none: UTF-8
    // Cells of each row of Shown that are not blank: what a redraw from a
    // clear must write at the least, known without looking at every row.
    std::array<std::int16_t, ScreenRows> ShownNonBlank{};
};

// A terminal of 80 columns and at least this many rows shows a window of
// the screen; a smaller one only a message.
constexpr int FewestTerminalRows = 20;

// Appends to `out` the bytes that bring the terminal from what it shows to
// `screen`: cells, bells, cursor position and shape. A terminal of fewer
// than 25 rows shows the rows around the cursor; on one narrower than 80
// columns or shorter than FewestTerminalRows it says instead what size the
// program needs.
void PresentFrame(Presenter& presenter, const ScreenMemory& screen, std::string& out);

// The first screen row of a window of `windowRows` rows that keeps
// `cursorRow` in view, moved from `top` only as far as the cursor demands.
int ViewportTop(int top, int cursorRow, int windowRows);

// The terminal's contents are unknown (resized, resumed): the next frame
// redraws everything.
void InvalidatePresenter(Presenter& presenter);

// Bytes that take the terminal over (alternate screen, cleared) and that
// give it back (main screen, default colours, visible normal cursor).
std::string TerminalEnterBytes();
std::string TerminalLeaveBytes();

// The final screen from row 1 through the cursor's row, as plain lines for
// the main screen after the program has ended, in `characters` (none: UTF-8).
std::string FinalScreenText(const ScreenMemory& screen, const Charset* characters = nullptr);
