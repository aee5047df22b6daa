// Tests of the presenter's bytes: how few it sends for a change, the colour
// codes, the clears, bells, cursor, a terminal too small, and the final text.
// What the bytes show on a real emulator is tested in presenter_vterm_test.
#include "runtime/presenter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "runtime/screen.h"

namespace {

void Put(ScreenMemory& screen, int column, int row, const std::string& text, std::uint8_t attribute = 0x07)
{
    for (char c : text) {
        screen.Cells[ScreenOffset(screen, column, row)] = static_cast<std::uint8_t>(c);
        screen.Cells[ScreenOffset(screen, column, row) + 1] = attribute;
        ++column;
    }
}

void FillScreen(ScreenMemory& screen, char character, std::uint8_t attribute)
{
    for (int row = 1; row <= ScreenRows; ++row) Put(screen, 1, row, std::string(ScreenColumns, character), attribute);
}

struct PresenterBytes : ::testing::Test {
    Presenter Terminal;
    ScreenMemory Screen;

    PresenterBytes() { ResetScreen(Screen); }

    std::string Frame()
    {
        std::string out;
        PresentFrame(Terminal, Screen, out);
        return out;
    }

    // The first frame is drawn; what follows is a change to a known terminal.
    void Shown() { Frame(); }
};

TEST_F(PresenterBytes, FirstFrameClearsAndDrawsWhatIsNotBlank)
{
    Put(Screen, 1, 1, "Hi");
    Screen.Column = 3;
    EXPECT_EQ(Frame(), "\x1b[0;37;40m\x1b[2J\x1b[HHi\x1b[?25h\x1b[4 q");
}

TEST_F(PresenterBytes, NothingChangedSendsNothing)
{
    Put(Screen, 5, 5, "Your Choice?", 0x0A);
    Screen.Column = 18;
    Screen.Row = 5;
    Shown();
    EXPECT_EQ(Frame(), "");
    Screen.Cells[ScreenOffset(Screen, 30, 9)] = 0;  // byte 0 shows as the blank it replaces
    EXPECT_EQ(Frame(), "");
}

TEST_F(PresenterBytes, SmallChangesSendFewBytes)
{
    using Edit = void (*)(ScreenMemory&);
    struct Case {
        const char* Name;
        Edit Before;  // the screen already shown, besides blanks
        Edit Change;
        std::string Bytes;
    };
    const Edit nothing = [](ScreenMemory&) {};
    const Case cases[] = {
        {"one cell", nothing, [](ScreenMemory& s) { Put(s, 10, 5, "X"); }, "\x1b[5;10HX\x1b[H"},
        {"a short gap is written over", nothing,
         [](ScreenMemory& s) { Put(s, 10, 5, "X"); Put(s, 12, 5, "Y"); }, "\x1b[5;10HX Y\x1b[H"},
        {"a long gap is skipped", nothing,
         [](ScreenMemory& s) { Put(s, 10, 5, "X"); Put(s, 40, 5, "Y"); }, "\x1b[5;10HX\x1b[29CY\x1b[H"},
        {"a gap in other colours is skipped", [](ScreenMemory& s) { Put(s, 11, 5, " ", 0x17); },
         [](ScreenMemory& s) { Put(s, 10, 5, "X"); Put(s, 12, 5, "Y"); }, "\x1b[5;10H\x1b[40mX\x1b[CY\x1b[H"},
        {"neighbours in other colours", nothing,
         [](ScreenMemory& s) { Put(s, 10, 5, "X"); Put(s, 11, 5, " ", 0x17); Put(s, 12, 5, "Y"); },
         "\x1b[5;10HX\x1b[44m \x1b[40mY\x1b[H"},
        {"from the margin to the next row", nothing,
         [](ScreenMemory& s) { Put(s, 80, 4, "Z"); Put(s, 1, 5, "W"); }, "\x1b[4;80HZ\r\nW\x1b[H"},
        {"row start", nothing, [](ScreenMemory& s) { Put(s, 1, 7, "Q"); }, "\x1b[7HQ\x1b[H"},
        {"the bottom right cell, then back", nothing, [](ScreenMemory& s) { Put(s, 80, 25, "Z"); },
         "\x1b[25;80HZ\x1b[H"},
        {"glyphs in UTF-8", nothing, [](ScreenMemory& s) { Put(s, 2, 1, "\xc9\xcd\xbb"); }, " ╔═╗\r"},
    };
    for (const Case& c : cases) {
        Terminal = Presenter{};
        ResetScreen(Screen);
        c.Before(Screen);
        Shown();
        c.Change(Screen);
        EXPECT_EQ(Frame(), c.Bytes) << c.Name;
    }
}

// What the SysOp types at a prompt is echoed with the fewest bytes.
TEST_F(PresenterBytes, TypingAtThePromptSendsAlmostOnlyTheKeys)
{
    Put(Screen, 3, 13, "Your Choice? ", 0x0A);
    Screen.Column = 16;
    Screen.Row = 13;
    Shown();
    Put(Screen, 16, 13, "I", 0x0A);
    Screen.Column = 17;
    EXPECT_EQ(Frame(), "I");
    Put(Screen, 17, 13, "Q", 0x0A);
    Screen.Column = 18;
    EXPECT_EQ(Frame(), "Q");
    Put(Screen, 17, 13, " ", 0x0A);  // Backspace
    Screen.Column = 17;
    EXPECT_EQ(Frame(), "\b \b");
}

TEST_F(PresenterBytes, OnlyTheColoursThatDifferAreSent)
{
    struct Case {
        std::uint8_t From, To;
        std::string Sgr;
    };
    const Case cases[] = {
        {0x07, 0x01, "\x1b[34m"},  // blue
        {0x07, 0x04, "\x1b[31m"},  // red
        {0x07, 0x03, "\x1b[36m"},  // cyan
        {0x07, 0x06, "\x1b[33m"},  // brown
        {0x07, 0x02, "\x1b[32m"},  // green
        {0x07, 0x05, "\x1b[35m"},  // magenta
        {0x07, 0x08, "\x1b[90m"},  // dark grey: bright, never bold
        {0x07, 0x09, "\x1b[94m"},  // light blue
        {0x07, 0x0C, "\x1b[91m"},  // light red
        {0x07, 0x0E, "\x1b[93m"},  // yellow
        {0x07, 0x0F, "\x1b[97m"},  // white
        {0x07, 0x17, "\x1b[44m"},  // on blue
        {0x07, 0x47, "\x1b[41m"},  // on red
        {0x07, 0x1E, "\x1b[93;44m"},
        {0x07, 0x87, "\x1b[5m"},  // blink
        {0x87, 0x07, "\x1b[25m"},
        {0x07, 0xCE, "\x1b[93;41;5m"},
        {0x9E, 0x4E, "\x1b[41;25m"},
        {0x9E, 0x40, "\x1b[0;30;41m"},  // a reset is shorter than three changes
    };
    for (const Case& c : cases) {
        Terminal = Presenter{};
        ResetScreen(Screen);
        Put(Screen, 9, 5, "A", c.From);  // drawn last, so the terminal keeps its colours
        Shown();
        Put(Screen, 10, 5, "X", c.To);
        EXPECT_EQ(Frame(), "\x1b[5;10H" + c.Sgr + "X\x1b[H") << "from " << int(c.From) << " to " << int(c.To);
    }
}

TEST_F(PresenterBytes, AClearedScreenIsOneClear)
{
    FillScreen(Screen, 'x', 0x0E);
    Shown();
    ResetScreen(Screen);
    FillScreen(Screen, ' ', 0x1F);
    EXPECT_EQ(Frame(), "\x1b[97;44m\x1b[2J");
}

TEST_F(PresenterBytes, MostlyNewScreenIsClearedFirst)
{
    FillScreen(Screen, 'x', 0x0E);
    Shown();
    ResetScreen(Screen);
    Put(Screen, 3, 3, "Zorla's Bistro", 0x0B);
    const std::string bytes = Frame();
    EXPECT_EQ(bytes.find("\x1b[2J"), bytes.find("m") + 1) << "colours, then the clear";
    EXPECT_LT(bytes.size(), 50u);
}

TEST_F(PresenterBytes, BlankRowTailsAreErased)
{
    Put(Screen, 1, 3, "Hello, wonderful world");
    Shown();
    Put(Screen, 1, 3, "Hi" + std::string(20, ' '));
    EXPECT_EQ(Frame(), "\x1b[3;2Hi\x1b[K\x1b[H");

    // A status bar: a row of blanks in another colour with a word on it.
    Put(Screen, 1, 24, std::string(80, ' '), 0x70);
    Put(Screen, 3, 24, "F1 Help", 0x74);
    const std::string bar = Frame();
    EXPECT_NE(bar.find("\x1b[K"), std::string::npos);
    EXPECT_LT(bar.size(), 40u);
}

TEST_F(PresenterBytes, BottomRightCellNeverScrolls)
{
    Shown();
    Put(Screen, 80, 25, "Z");
    Put(Screen, 1, 25, "A");
    Screen.Column = 80;
    Screen.Row = 25;
    const std::string bytes = Frame();
    EXPECT_EQ(bytes.find('\n'), std::string::npos);
    EXPECT_TRUE(bytes.ends_with("Z\x1b[25;80H")) << "the cursor is set again after the margin";
}

TEST_F(PresenterBytes, BellsCursorAndShape)
{
    Shown();
    Screen.PendingBells = 2;
    EXPECT_EQ(Frame(), "\a\a");
    EXPECT_EQ(Screen.PendingBells, 2) << "the caller resets the bells";
    Screen.PendingBells = 0;

    Screen.Column = 40;
    Screen.Row = 12;
    EXPECT_EQ(Frame(), "\x1b[12;40H");
    Screen.Shape = CursorShape::Hidden;
    EXPECT_EQ(Frame(), "\x1b[?25l");
    Screen.Shape = CursorShape::Block;
    EXPECT_EQ(Frame(), "\x1b[?25h\x1b[2 q");
    Screen.Shape = CursorShape::Underline;
    EXPECT_EQ(Frame(), "\x1b[?25h\x1b[4 q");
    EXPECT_EQ(Frame(), "");
}

TEST_F(PresenterBytes, TooSmallTerminalIsToldOnceThenRedrawn)
{
    Put(Screen, 1, 1, "Main menu");
    Shown();
    Terminal.TerminalColumns = 70;
    Terminal.TerminalRows = 20;
    const std::string told = Frame();
    EXPECT_NE(told.find("This program needs a terminal of at least 80 x 20 (this one is 70 x 20)."), std::string::npos);
    EXPECT_NE(told.find("\x1b[2J"), std::string::npos);

    Put(Screen, 1, 2, "more");
    EXPECT_EQ(Frame(), "") << "the message stays, the screen is not drawn";

    Terminal.TerminalColumns = 100;
    Terminal.TerminalRows = 25;
    const std::string redrawn = Frame();
    EXPECT_NE(redrawn.find("\x1b[2J"), std::string::npos);
    EXPECT_NE(redrawn.find("Main menu"), std::string::npos);
    EXPECT_NE(redrawn.find("more"), std::string::npos);

    // A resize to another small size is told again with the new size.
    Terminal.TerminalRows = 24;
    Frame();
    InvalidatePresenter(Terminal);
    Terminal.TerminalRows = 10;
    EXPECT_NE(Frame().find("(this one is 100 x 10)"), std::string::npos);
}

TEST(ViewportTop, MovesOnlyAsFarAsTheCursorLeftTheWindow)
{
    struct Case {
        int Top, CursorRow, WindowRows, Expected;
    };
    const Case cases[] = {
        {1, 1, 24, 1},    // the menu at the top
        {1, 24, 24, 1},   // the window's last row is still in view
        {1, 25, 24, 2},   // one row below: one row down
        {2, 25, 24, 2},
        {2, 2, 24, 2},    // back up, but still within
        {2, 1, 24, 1},
        {1, 25, 20, 6},   // a jump to the bottom shows the bottom rows
        {6, 3, 20, 3},    // a jump up puts the cursor's row on top
        {6, 12, 20, 6},
        {1, 13, 25, 1},   // the whole screen fits
        {3, 13, 25, 1},   // a window left from a shorter terminal snaps back
        {1, 25, 30, 1},   // a taller terminal: the screen at its top
        {6, 25, 22, 4},   // a terminal that grew: the window may not pass row 25
        {1, 0, 24, 1},    // a cursor off the screen counts as on its edge
        {1, 26, 24, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ViewportTop(c.Top, c.CursorRow, c.WindowRows), c.Expected)
            << "top " << c.Top << ", cursor row " << c.CursorRow << ", " << c.WindowRows << " rows";
}

// On a terminal of 24 rows the screen's rows are sent to the rows of the
// window: row 25 of the screen is the terminal's row 24 once the cursor is there.
TEST_F(PresenterBytes, ShortTerminalGetsTheWindowsRowsAtItsOwnRowNumbers)
{
    Terminal.TerminalRows = 24;
    Put(Screen, 1, 1, "Title");
    Put(Screen, 1, 24, "Row 24");
    Screen.Row = 24;
    const std::string first = Frame();
    EXPECT_NE(first.find("Title"), std::string::npos);
    EXPECT_NE(first.find("\x1b[24HRow 24"), std::string::npos) << first;

    Put(Screen, 1, 25, "Last");
    Screen.Column = 5;
    Screen.Row = 25;
    const std::string moved = Frame();
    EXPECT_NE(moved.find("\x1b[2J"), std::string::npos) << "the window moved: everything is drawn again";
    EXPECT_EQ(moved.find("Title"), std::string::npos) << "row 1 is out of the window now";
    EXPECT_NE(moved.find("\x1b[23HRow 24"), std::string::npos) << moved;
    EXPECT_TRUE(moved.ends_with("\x1b[23HRow 24\r\nLast")) << "the last row is row 24 of the terminal";

    Put(Screen, 5, 25, "!");
    Screen.Column = 6;
    EXPECT_EQ(Frame(), "!") << "a change inside the window is sent as on a full terminal";
    Put(Screen, 1, 1, "Other");
    EXPECT_EQ(Frame(), "") << "a change outside the window is not sent";
}

TEST_F(PresenterBytes, TooShortOrTooNarrowTerminalIsToldWithHowToQuit)
{
    struct Case {
        int Columns, Rows;
        bool Told;
    };
    const Case cases[] = {{80, 19, true}, {79, 25, true}, {60, 24, true}, {80, 20, false}, {80, 24, false}, {132, 50, false}};
    for (const Case& c : cases) {
        Terminal = Presenter{};
        Terminal.TerminalColumns = c.Columns;
        Terminal.TerminalRows = c.Rows;
        const std::string told = "This program needs a terminal of at least 80 x 20 (this one is " + std::to_string(c.Columns) +
                                 " x " + std::to_string(c.Rows) + "). Ctrl-C quits.";
        EXPECT_EQ(Frame().find(told) != std::string::npos, c.Told) << c.Columns << " x " << c.Rows;
    }
}

TEST_F(PresenterBytes, InvalidatedTerminalIsRedrawnWhole)
{
    Put(Screen, 1, 1, "Main menu");
    Put(Screen, 5, 20, "Your Choice?", 0x1E);
    Screen.Shape = CursorShape::Hidden;
    Shown();
    InvalidatePresenter(Terminal);
    const std::string bytes = Frame();
    EXPECT_TRUE(bytes.starts_with("\x1b[0;37;40m\x1b[2J"));
    EXPECT_NE(bytes.find("Main menu"), std::string::npos);
    EXPECT_NE(bytes.find("Your Choice?"), std::string::npos);
    EXPECT_TRUE(bytes.ends_with("\x1b[?25l")) << "the shape is sent again";
}

// A BBS terminal gets the PC's bytes, gaps written over included, but a
// glyph on a control byte (the arrow on Escape) as its look-alike.
TEST_F(PresenterBytes, GlyphsAreSentInTheTerminalsSet)
{
    const Charset cp437 = Cp437Charset();
    Terminal.Characters = &cp437;
    Shown();
    Put(Screen, 2, 1, "\xc9\xcd\x1b\xbb");
    EXPECT_EQ(Frame(), " \xc9\xcd<\xbb\r");
    Screen.Row = 2;
    EXPECT_EQ(FinalScreenText(Screen, &cp437), " \xc9\xcd<\xbb\r\n");
    EXPECT_EQ(FinalScreenText(Screen), " ╔═←╗\r\n") << "without a set: UTF-8";
}

TEST(FinalScreenText, RowsThroughTheCursorRowTrimmed)
{
    ScreenMemory screen;
    ResetScreen(screen);
    Put(screen, 1, 1, "Loading...   ");
    Put(screen, 3, 3, "\xc4\xc4 done");
    screen.Cells[ScreenOffset(screen, 12, 3)] = 0;
    Put(screen, 1, 6, "below the cursor");
    screen.Row = 5;
    EXPECT_EQ(FinalScreenText(screen), "Loading...\r\n\r\n  ── done\r\n");

    screen.Row = 2;
    EXPECT_EQ(FinalScreenText(screen), "Loading...\r\n");
    ResetScreen(screen);
    screen.Row = 25;
    EXPECT_EQ(FinalScreenText(screen), "");
}

}  // namespace
