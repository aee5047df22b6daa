// The presenter's frames fed into libvterm, a terminal emulator that shares
// no code with the program: after every frame the emulator must show exactly
// the screen in memory (glyphs, colours, blink, cursor) and never scroll.
#include "runtime/presenter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vterm.h>

#include "runtime/cp437.h"
#include "runtime/screen.h"

namespace {

struct Emulator {
    VTerm* Terminal = nullptr;
    VTermScreen* Screen = nullptr;
    int Moves = 0;  // scrolls (and any other shift of cells)
    int Bells = 0;
    bool CursorVisible = true;
    int CursorShape = VTERM_PROP_CURSORSHAPE_BLOCK;
    bool AlternateScreen = false;

    explicit Emulator(int columns = ScreenColumns, int rows = ScreenRows);
    ~Emulator() { vterm_free(Terminal); }
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;
};

int OnMoveRect(VTermRect, VTermRect, void* user)
{
    ++static_cast<Emulator*>(user)->Moves;
    return 1;
}

int OnBell(void* user)
{
    ++static_cast<Emulator*>(user)->Bells;
    return 1;
}

int OnTermProp(VTermProp property, VTermValue* value, void* user)
{
    Emulator& emulator = *static_cast<Emulator*>(user);
    if (property == VTERM_PROP_CURSORVISIBLE) emulator.CursorVisible = value->boolean;
    if (property == VTERM_PROP_CURSORSHAPE) emulator.CursorShape = value->number;
    if (property == VTERM_PROP_ALTSCREEN) emulator.AlternateScreen = value->boolean;
    return 1;
}

const VTermScreenCallbacks Callbacks = {
    .damage = nullptr,
    .moverect = OnMoveRect,
    .movecursor = nullptr,
    .settermprop = OnTermProp,
    .bell = OnBell,
    .resize = nullptr,
    .sb_pushline = nullptr,
    .sb_popline = nullptr,
};

Emulator::Emulator(int columns, int rows)
{
    Terminal = vterm_new(rows, columns);
    vterm_set_utf8(Terminal, 1);
    Screen = vterm_obtain_screen(Terminal);
    vterm_screen_enable_altscreen(Screen, 1);
    vterm_screen_set_callbacks(Screen, &Callbacks, this);
    vterm_screen_reset(Screen, 1);
}

void Feed(Emulator& emulator, const std::string& bytes)
{
    vterm_input_write(emulator.Terminal, bytes.data(), bytes.size());
}

VTermScreenCell CellOf(const Emulator& emulator, int column, int row)
{
    VTermScreenCell cell{};
    vterm_screen_get_cell(emulator.Screen, VTermPos{row - 1, column - 1}, &cell);
    return cell;
}

char32_t CodePointOf(const char* utf8)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8);
    if (bytes[0] < 0x80) return bytes[0];
    if (bytes[0] < 0xE0) return ((bytes[0] & 0x1F) << 6) | (bytes[1] & 0x3F);
    return ((bytes[0] & 0x0F) << 12) | ((bytes[1] & 0x3F) << 6) | (bytes[2] & 0x3F);
}

void AppendUtf8(std::string& text, char32_t c)
{
    if (c < 0x80) {
        text += static_cast<char>(c);
    } else if (c < 0x800) {
        text += static_cast<char>(0xC0 | (c >> 6));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        text += static_cast<char>(0xE0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string RowText(const Emulator& emulator, int row, int columns = ScreenColumns)
{
    std::string text;
    for (int column = 1; column <= columns; ++column) {
        const char32_t c = CellOf(emulator, column, row).chars[0];
        AppendUtf8(text, c == 0 ? U' ' : c);
    }
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// The ANSI palette index libvterm should hold for a PC colour.
int AnsiIndex(int pc)
{
    constexpr int Ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return (pc & 8) + Ansi[pc & 7];
}

int PaletteIndex(const VTermColor& colour, bool isDefault)
{
    if (isDefault) return -1;
    if (!VTERM_COLOR_IS_INDEXED(&colour)) return -2;
    return colour.indexed.idx;
}

// The first differences between the emulator and the screen in memory,
// one a line; empty when it shows exactly that screen. A shorter emulator
// shows `rows` rows of the screen from `top` on.
std::string Differences(const Emulator& emulator, const ScreenMemory& screen, int top = 1, int rows = ScreenRows)
{
    std::string problems;
    int count = 0;
    for (int row = top; row < top + rows; ++row) {
        for (int column = 1; column <= ScreenColumns; ++column) {
            const VTermScreenCell cell = CellOf(emulator, column, row - top + 1);
            const std::uint8_t character = CellCharacter(screen, column, row);
            const std::uint8_t attribute = CellAttribute(screen, column, row);
            const char32_t shown = cell.chars[0] == 0 ? U' ' : cell.chars[0];
            const int foreground = PaletteIndex(cell.fg, VTERM_COLOR_IS_DEFAULT_FG(&cell.fg));
            const int background = PaletteIndex(cell.bg, VTERM_COLOR_IS_DEFAULT_BG(&cell.bg));
            const bool same = shown == CodePointOf(Cp437Glyph(character)) && cell.width == 1 &&
                              foreground == AnsiIndex(attribute & 0x0F) &&
                              background == AnsiIndex((attribute >> 4) & 0x07) &&
                              cell.attrs.blink == ((attribute & 0x80) != 0) && !cell.attrs.bold &&
                              !cell.attrs.reverse && cell.attrs.underline == 0;
            if (!same && count++ < 5) {
                problems += "cell " + std::to_string(column) + "," + std::to_string(row) + ": byte " +
                            std::to_string(character) + " attribute " + std::to_string(attribute) + " shows U+" +
                            std::to_string(static_cast<unsigned>(shown)) + " fg " + std::to_string(foreground) +
                            " bg " + std::to_string(background) + " blink " + std::to_string(cell.attrs.blink) + "\n";
            }
        }
    }
    if (count > 5) problems += std::to_string(count) + " cells differ\n";

    VTermPos cursor;
    vterm_state_get_cursorpos(vterm_obtain_state(emulator.Terminal), &cursor);
    if (cursor.col + 1 != screen.Column || cursor.row + top != screen.Row)
        problems += "cursor at " + std::to_string(cursor.col + 1) + "," + std::to_string(cursor.row + 1) +
                    " instead of " + std::to_string(screen.Column) + "," + std::to_string(screen.Row - top + 1) + "\n";
    if (emulator.CursorVisible != (screen.Shape != CursorShape::Hidden)) problems += "cursor visibility\n";
    const int shape = screen.Shape == CursorShape::Block ? VTERM_PROP_CURSORSHAPE_BLOCK : VTERM_PROP_CURSORSHAPE_UNDERLINE;
    if (screen.Shape != CursorShape::Hidden && emulator.CursorShape != shape) problems += "cursor shape\n";
    if (emulator.Moves != 0) problems += "the screen scrolled\n";
    return problems;
}

void Put(ScreenMemory& screen, int column, int row, std::uint8_t character, std::uint8_t attribute)
{
    screen.Cells[ScreenOffset(screen, column, row)] = character;
    screen.Cells[ScreenOffset(screen, column, row) + 1] = attribute;
}

void Clear(ScreenMemory& screen, std::uint8_t attribute)
{
    for (int row = 1; row <= ScreenRows; ++row)
        for (int column = 1; column <= ScreenColumns; ++column) Put(screen, column, row, ' ', attribute);
}

// One random change of the kinds the program makes: text in some colours,
// boxes, clears in a colour, a scroll, the corner cells, the cursor.
void ChangeAtRandom(ScreenMemory& screen, std::mt19937& random)
{
    const auto pick = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    const auto anyByte = [&] { return static_cast<std::uint8_t>(pick(0, 255)); };
    const auto plainAttribute = [&] { return static_cast<std::uint8_t>(pick(0, 3) == 0 ? pick(0, 255) : pick(0, 127)); };
    switch (pick(0, 9)) {
    case 0: {  // a line of text
        const int row = pick(1, ScreenRows);
        const std::uint8_t attribute = plainAttribute();
        for (int column = pick(1, ScreenColumns), n = pick(1, 40); column <= ScreenColumns && n > 0; ++column, --n)
            Put(screen, column, row, static_cast<std::uint8_t>(pick(0, 4) == 0 ? ' ' : pick(32, 126)), attribute);
        break;
    }
    case 1: {  // a filled box of one glyph
        const int left = pick(1, ScreenColumns), top = pick(1, ScreenRows);
        const int right = pick(left, ScreenColumns), bottom = pick(top, ScreenRows);
        const std::uint8_t character = pick(0, 1) == 0 ? ' ' : anyByte();
        const std::uint8_t attribute = plainAttribute();
        for (int row = top; row <= bottom; ++row)
            for (int column = left; column <= right; ++column) Put(screen, column, row, character, attribute);
        break;
    }
    case 2: Clear(screen, plainAttribute()); break;
    case 3: {  // everything up one row, as a scrolling text window does
        for (int row = 1; row < ScreenRows; ++row)
            for (int column = 1; column <= ScreenColumns; ++column)
                Put(screen, column, row, CellCharacter(screen, column, row + 1), CellAttribute(screen, column, row + 1));
        const std::uint8_t attribute = plainAttribute();
        for (int column = 1; column <= ScreenColumns; ++column) Put(screen, column, ScreenRows, ' ', attribute);
        break;
    }
    case 4: {  // the last column and the bottom right corner
        const int row = pick(0, 1) == 0 ? ScreenRows : pick(1, ScreenRows);
        Put(screen, ScreenColumns, row, anyByte(), plainAttribute());
        if (pick(0, 1) == 0 && row < ScreenRows) Put(screen, 1, row + 1, anyByte(), plainAttribute());
        break;
    }
    case 5:  // scattered cells of any byte and colour
        for (int n = pick(1, 30); n > 0; --n)
            Put(screen, pick(1, ScreenColumns), pick(1, ScreenRows), anyByte(), static_cast<std::uint8_t>(pick(0, 255)));
        break;
    case 6:
        screen.Column = pick(1, ScreenColumns);
        screen.Row = pick(1, ScreenRows);
        if (pick(0, 3) == 0) {
            screen.Column = ScreenColumns;
            screen.Row = ScreenRows;
        }
        break;
    case 7: screen.Shape = static_cast<CursorShape>(pick(0, 2)); break;
    case 8: screen.PendingBells = pick(1, 2); break;
    default: break;  // nothing changes
    }
}

struct PresenterOnEmulator : ::testing::Test {
    Emulator Terminal;
    Presenter Mirror;
    ScreenMemory Screen;
    int BellsRung = 0;

    PresenterOnEmulator() { ResetScreen(Screen); }

    std::string Frame()
    {
        std::string out;
        PresentFrame(Mirror, Screen, out);
        Feed(Terminal, out);
        BellsRung += Screen.PendingBells;
        Screen.PendingBells = 0;
        return out;
    }
};

TEST_F(PresenterOnEmulator, RandomScreensAreShownExactly)
{
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
        std::mt19937 random(seed);
        Mirror = Presenter{};
        ResetScreen(Screen);
        Feed(Terminal, "\x1b[0m\x1b[2J\x1b[H");
        for (int frame = 0; frame < 300; ++frame) {
            for (int n = std::uniform_int_distribution<int>(1, 4)(random); n > 0; --n) ChangeAtRandom(Screen, random);
            if (frame % 97 == 50) {
                // The terminal was written over by someone else (a resume from a stop).
                Feed(Terminal, "\x1b[0m\x1b[2J\x1b[H\x1b[31;1mjunk\x1b[?25h\x1b[0 q");
                InvalidatePresenter(Mirror);
            }
            Frame();
            ASSERT_EQ(Differences(Terminal, Screen), "") << "seed " << seed << " frame " << frame;
            ASSERT_EQ(Frame(), "") << "an unchanged frame sends nothing; seed " << seed << " frame " << frame;
        }
    }
    EXPECT_EQ(Terminal.Bells, BellsRung);
}

// A screen like the program's menu, then the small steps the SysOp causes.
TEST_F(PresenterOnEmulator, MenuScreensAreShownExactly)
{
    const auto write = [this](int column, int row, const std::string& text, std::uint8_t attribute) {
        for (char c : text) Put(Screen, column++, row, static_cast<std::uint8_t>(c), attribute);
    };
    Clear(Screen, 0x10);
    write(15, 3, "-=-=-=-= Zorla's Bistro CONFIG V1.2 =-=-=-=-", 0x1E);
    write(3, 5, "(I)nstall Zorla's Bistro to LORD", 0x1A);
    write(3, 8, "(Q)uit To Dos", 0x1A);
    write(1, 25, std::string(80, '\xcd'), 0x19);
    write(3, 13, "Your Choice? ", 0x1F);
    Screen.Column = 16;
    Screen.Row = 13;
    const std::string first = Frame();
    EXPECT_EQ(Differences(Terminal, Screen), "");
    EXPECT_LT(first.size(), 500u);

    write(16, 13, "I", 0x1F);
    Screen.Column = 17;
    EXPECT_EQ(Frame(), "\x1b[97mI") << "the last colours set were those of the bottom row";
    EXPECT_EQ(Differences(Terminal, Screen), "");

    Clear(Screen, 0x07);
    write(1, 1, "Installing...", 0x8C);
    Screen.Column = 1;
    Screen.Row = 2;
    Screen.Shape = CursorShape::Hidden;
    EXPECT_LT(Frame().size(), 60u);
    EXPECT_EQ(Differences(Terminal, Screen), "");
}

TEST_F(PresenterOnEmulator, TooSmallTerminalShowsTheSizeNeededThenTheScreen)
{
    for (int row = 1; row <= ScreenRows; ++row) Put(Screen, 1, row, static_cast<std::uint8_t>('A' + row), 0x1E);
    Frame();
    vterm_set_size(Terminal.Terminal, 20, 70);
    Mirror.TerminalColumns = 70;
    Mirror.TerminalRows = 20;
    Frame();
    const std::string message = "This program needs a terminal of at least 80 x 20 (this one is 70 x 20). Ctrl-C quits.";
    EXPECT_EQ(RowText(Terminal, 1, 70) + RowText(Terminal, 2, 70), message);
    EXPECT_EQ(RowText(Terminal, 3, 70), "");

    vterm_set_size(Terminal.Terminal, 25, 80);
    Mirror.TerminalColumns = 80;
    Mirror.TerminalRows = 25;
    Terminal.Moves = 0;  // the resize itself may move rows
    Frame();
    EXPECT_EQ(Differences(Terminal, Screen), "");
}

// On a terminal of fewer than 25 rows the emulator shows a window of the
// screen that holds the cursor, for every kind of change and on every
// height from the smallest the program accepts.
TEST(PresenterOnShortEmulator, RandomScreensAreShownInAWindowAroundTheCursor)
{
    for (int rows : {24, 20, 22}) {
        Emulator terminal(ScreenColumns, rows);
        Presenter mirror;
        mirror.TerminalRows = rows;
        ScreenMemory screen;
        ResetScreen(screen);
        std::mt19937 random(static_cast<unsigned>(rows));
        int windowMoves = 0;
        for (int frame = 0; frame < 300; ++frame) {
            for (int n = std::uniform_int_distribution<int>(1, 4)(random); n > 0; --n) ChangeAtRandom(screen, random);
            const int topBefore = mirror.Top;
            std::string out;
            PresentFrame(mirror, screen, out);
            Feed(terminal, out);
            screen.PendingBells = 0;
            if (mirror.Top != topBefore) ++windowMoves;
            ASSERT_TRUE(screen.Row >= mirror.Top && screen.Row < mirror.Top + rows)
                << rows << " rows, frame " << frame << ": cursor row " << screen.Row << ", window from " << mirror.Top;
            ASSERT_EQ(Differences(terminal, screen, mirror.Top, rows), "") << rows << " rows, frame " << frame;
            std::string again;
            PresentFrame(mirror, screen, again);
            ASSERT_EQ(again, "") << "an unchanged frame sends nothing; " << rows << " rows, frame " << frame;
        }
        EXPECT_GE(windowMoves, 4) << "the cursor went to the screen's edges often enough to move the window";
    }
}

// A listing written down the screen: the window stays at the top until the
// cursor passes its last row, then follows it one row at a time.
TEST(PresenterOnShortEmulator, ListingMovesTheWindowOnlyWhenTheCursorLeavesIt)
{
    Emulator terminal(ScreenColumns, 24);
    Presenter mirror;
    mirror.TerminalRows = 24;
    ScreenMemory screen;
    ResetScreen(screen);
    for (int row = 1; row <= ScreenRows; ++row) {
        const std::string line = "  " + std::to_string(row) + ": C:\\DOOR" + std::to_string(row) + ".EXE";
        for (std::size_t i = 0; i < line.size(); ++i)
            Put(screen, static_cast<int>(i) + 1, row, static_cast<std::uint8_t>(line[i]), 0x0A);
        screen.Column = static_cast<int>(line.size()) + 1;
        screen.Row = row;
        std::string out;
        PresentFrame(mirror, screen, out);
        Feed(terminal, out);
        EXPECT_EQ(mirror.Top, row < 25 ? 1 : 2) << "row " << row;
        ASSERT_EQ(Differences(terminal, screen, mirror.Top, 24), "") << "row " << row;
    }
    EXPECT_EQ(RowText(terminal, 1), "  2: C:\\DOOR2.EXE");
    EXPECT_EQ(RowText(terminal, 24), "  25: C:\\DOOR25.EXE");

    // Back up to row 5 (a prompt further up): the window follows up, no further.
    screen.Column = 1;
    screen.Row = 5;
    std::string out;
    PresentFrame(mirror, screen, out);
    Feed(terminal, out);
    EXPECT_EQ(mirror.Top, 2);
    screen.Row = 1;
    out.clear();
    PresentFrame(mirror, screen, out);
    Feed(terminal, out);
    EXPECT_EQ(mirror.Top, 1);
    EXPECT_EQ(Differences(terminal, screen, 1, 24), "");
}

TEST(TerminalBytes, TakeTheTerminalAndGiveItBackWithTheFinalScreenBelow)
{
    Emulator terminal;
    Feed(terminal, "sysop@bbs:~$ ./zorlacfg.exe\r\n");
    Feed(terminal, TerminalEnterBytes());
    EXPECT_TRUE(terminal.AlternateScreen);
    EXPECT_EQ(RowText(terminal, 1), "");

    Presenter presenter;
    ScreenMemory screen;
    ResetScreen(screen);
    const std::string loading = "Loading \xfe\xfe\xfe";
    for (std::size_t i = 0; i < loading.size(); ++i)
        Put(screen, static_cast<int>(i) + 1, 1, static_cast<std::uint8_t>(loading[i]), 0x9C);
    screen.Row = 2;
    screen.Shape = CursorShape::Hidden;
    std::string frame;
    PresentFrame(presenter, screen, frame);
    Feed(terminal, frame);
    EXPECT_FALSE(terminal.CursorVisible);

    Feed(terminal, TerminalLeaveBytes());
    EXPECT_FALSE(terminal.AlternateScreen);
    EXPECT_TRUE(terminal.CursorVisible);
    EXPECT_EQ(terminal.CursorShape, VTERM_PROP_CURSORSHAPE_BLOCK);
    VTermState* state = vterm_obtain_state(terminal.Terminal);
    VTermValue foreground, background, blink;
    vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &foreground);
    vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &background);
    vterm_state_get_penattr(state, VTERM_ATTR_BLINK, &blink);
    EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_FG(&foreground.color));
    EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_BG(&background.color));
    EXPECT_FALSE(blink.boolean);

    Feed(terminal, FinalScreenText(screen));
    EXPECT_EQ(RowText(terminal, 1), "sysop@bbs:~$ ./zorlacfg.exe");
    EXPECT_EQ(RowText(terminal, 2), "Loading ■■■");
    VTermPos cursor;
    vterm_state_get_cursorpos(state, &cursor);
    EXPECT_EQ(cursor.row, 2);
    EXPECT_EQ(cursor.col, 0);
}

}  // namespace
