// The line editor key by key: the result, the field on the screen, the
// cursor, and the insert mode that lasts from one call to the next.
#include <gtest/gtest.h>

#include "console/display_writer.h"
#include "console/line_editor.h"
#include "runtime/console.h"
#include "runtime/failure.h"
#include "scripted_run.h"

namespace {

struct LineEditorTest : ::testing::Test {
    ScriptedSession Session;
    void SetUp() override
    {
        UseScriptedSession(&Session);
        ResetScreen(Screen);
        InitDisplayWriter();
        InitLineEditor();
        IoResult();
    }
    void TearDown() override { UseScriptedSession(nullptr); }

    // Edits `preset` in a field of `length` at column 10, row 5.
    Text Edit(const Keys& keys, const Text& preset, int length = 10)
    {
        Session.Keys.assign(keys.Codes.begin(), keys.Codes.end());
        return EditLine(10, 5, static_cast<std::int16_t>(length), 1, 15, preset);
    }
    static std::string Field(int length = 10)
    {
        std::string text;
        for (int column = 10; column <= 10 + length; ++column) text += static_cast<char>(CellCharacter(Screen, column, 5));
        return text;
    }
};

struct EditCase {
    const char* Name;
    Keys Typed;
    std::string Preset;
    std::string Result;
};

// As much as a field holds, its last character told apart.
const std::string Full = std::string(254, 'f') + "L";

Keys Ext(Keys keys, int scan) { return keys.Extended(scan); }

TEST_F(LineEditorTest, KeysInInsertMode)
{
    const EditCase cases[] = {
        {"Enter keeps the preset", Keys().Enter(), "abc", "abc"},
        {"Escape gives the preset back", Keys("xy").Escape(), "abc", "abc"},
        {"a first character replaces the preset", Keys("q").Enter(), "abc", "q"},
        {"Backspace first keeps the preset", Keys().Code(8).Type("x").Enter(), "abc", "xabc"},
        {"End first keeps the preset and appends", Ext(Keys(), Scan::End).Type("d").Enter(), "abc", "abcd"},
        {"Right first keeps the preset", Ext(Keys(), Scan::Right).Type("x").Enter(), "abc", "axbc"},
        {"Up first keeps the preset", Ext(Keys(), Scan::Up).Type("x").Enter(), "abc", "xabc"},
        {"Home inserts at the start", Ext(Ext(Keys(), Scan::End), Scan::Home).Type("x").Enter(), "abc", "xabc"},
        {"Page Down is End", Ext(Keys(), Scan::PageDown).Type("!").Enter(), "abc", "abc!"},
        {"Page Up is Home", Ext(Ext(Keys(), Scan::End), Scan::PageUp).Type("!").Enter(), "abc", "!abc"},
        {"Backspace deletes before the cursor", Ext(Keys(), Scan::End).Code(8).Code(8).Enter(), "abc", "a"},
        {"Backspace at the start does nothing", Ext(Keys(), Scan::Home).Code(8).Enter(), "abc", "abc"},
        {"Delete deletes under the cursor", Ext(Ext(Keys(), Scan::Right), Scan::Delete).Enter(), "abc", "ac"},
        {"Delete after the text does nothing", Ext(Ext(Keys(), Scan::End), Scan::Delete).Enter(), "abc", "abc"},
        {"Left stops at the start", Ext(Ext(Keys(), Scan::Left), Scan::Left).Type("x").Enter(), "abc", "xabc"},
        {"Right stops after the text", Ext(Ext(Ext(Ext(Keys(), Scan::Right), Scan::Right), Scan::Right), Scan::Right)
                                           .Type("x")
                                           .Enter(),
         "ab", "abx"},
        {"control characters are typed", Keys("a").Code(1).Code(9).Enter(), "", "a\x01\t"},
        {"colour codes are typed", Keys("`2hi").Enter(), "", "`2hi"},
        {"a text grows past the field's width", Ext(Keys(), Scan::Home).Type("x").Enter(), "0123456789", "x0123456789"},
        {"typing after a text as wide as the field appends", Ext(Keys(), Scan::End).Type("x").Enter(), "0123456789",
         "0123456789x"},
        {"a preset wider than the field is kept whole by Enter", Keys().Enter(), "0123456789ABC", "0123456789ABC"},
        {"a longer preset is kept whole by Escape", Keys().Escape(), "0123456789ABC", "0123456789ABC"},
        {"a full text pushes its last character out", Ext(Keys(), Scan::Home).Type("x").Enter(), Full,
         "x" + Full.substr(0, 254)},
        {"typing after a full text replaces its last character", Ext(Keys(), Scan::End).Type("x").Enter(), Full,
         Full.substr(0, 254) + "x"},
        {"a preset longer than a text is cut by Enter", Keys().Enter(), Full + "g", Full},
    };
    for (const EditCase& c : cases) {
        SetUp();
        EXPECT_EQ(Edit(c.Typed, c.Preset), c.Result) << c.Name;
        EXPECT_EQ(Screen.Shape, CursorShape::Hidden) << c.Name;
    }
}

TEST_F(LineEditorTest, KeysInOverwriteMode)
{
    const EditCase cases[] = {
        {"typing replaces under the cursor", Ext(Ext(Keys(), Scan::Insert), Scan::Home).Type("xy").Enter(), "abc", "xyc"},
        {"typing after a shorter text appends", Ext(Ext(Keys(), Scan::Insert), Scan::End).Type("de").Enter(), "abc", "abcde"},
        {"a first character still replaces the preset", Ext(Keys("q"), Scan::Insert).Type("r").Enter(), "abc", "qr"},
        {"after a text as wide as the field it appends", Ext(Ext(Keys(), Scan::Insert), Scan::End).Type("x").Enter(),
         "0123456789", "0123456789x"},
        {"after a full text the last one is replaced", Ext(Ext(Keys(), Scan::Insert), Scan::End).Type("x").Enter(), Full,
         Full.substr(0, 254) + "x"},
    };
    for (const EditCase& c : cases) {
        SetUp();
        EXPECT_EQ(Edit(c.Typed, c.Preset), c.Result) << c.Name;
    }
}

// A text longer than the field, each tenth character a letter: A123456789B...
std::string LongText(int length)
{
    std::string text;
    for (int i = 0; i < length; ++i) text += i % 10 == 0 ? static_cast<char>('A' + i / 10) : static_cast<char>('0' + i % 10);
    return text;
}

// The 60 cells of a field 60 wide showing `text` from position `first`, and
// its cell for the cursor after the text; a '|' stands before the cursor's cell.
std::string View(const std::string& text, std::size_t first, int cursorColumn)
{
    std::string shown = text.substr(first, 60);
    shown.resize(61, ' ');
    return shown.insert(static_cast<std::size_t>(cursorColumn - 10), "|");
}

Keys Repeat(Keys keys, int scan, int times)
{
    for (int i = 0; i < times; ++i) keys.Extended(scan);
    return keys;
}

struct ViewCase {
    const char* Name;
    Keys Typed;
    std::string Preset;
    std::string Text;     // what Enter gives after these keys
    std::size_t First;    // the position of Text shown in the field's first cell
    int Cursor;           // the cursor's column; the field starts at 10
};

TEST_F(LineEditorTest, ALongTextScrollsThroughTheField)
{
    const std::string text = LongText(100);
    const std::string shorter = text.substr(0, 50) + text.substr(95);
    std::string overwritten = text;
    overwritten[59] = 'z';
    const ViewCase cases[] = {
        {"End shows the end, the cursor after it", Ext(Keys(), Scan::End), text, text, 40, 70},
        {"Home shows the start again", Ext(Ext(Keys(), Scan::End).Type("xy"), Scan::Home), text, text + "xy", 0, 10},
        {"Right past the last cell scrolls by one", Repeat(Keys(), Scan::Right, 60), text, text, 1, 69},
        {"Left within the field does not scroll", Repeat(Ext(Keys(), Scan::End), Scan::Left, 60), text, text, 40, 10},
        {"Left past the first cell scrolls by one", Repeat(Ext(Keys(), Scan::End), Scan::Left, 61), text, text, 39, 10},
        {"Backspace at the end brings a hidden character back", Ext(Keys(), Scan::End).Code(8), text, text.substr(0, 99),
         39, 70},
        {"Backspace in the first cell deletes the hidden character before it",
         Repeat(Ext(Keys(), Scan::End), Scan::Left, 60).Code(8), text, text.substr(0, 39) + text.substr(40), 39, 10},
        {"Delete down to less than the field shows the whole text",
         Repeat(Repeat(Ext(Keys(), Scan::End), Scan::Left, 50), Scan::Delete, 45), text, shorter, 0, 60},
        {"typing at the end scrolls on", Ext(Keys(), Scan::End).Type("xy"), text, text + "xy", 42, 70},
        {"typing after a text as wide as the field scrolls", Ext(Keys(), Scan::End).Type("x"), text.substr(0, 60),
         text.substr(0, 60) + "x", 1, 70},
        {"typing in the first cell of a scrolled field", Repeat(Ext(Keys(), Scan::End), Scan::Left, 60).Type("x"), text,
         text.substr(0, 40) + "x" + text.substr(40), 40, 11},
        {"overwriting in the last cell scrolls by one", Repeat(Ext(Keys(), Scan::Insert), Scan::Right, 59).Type("z"), text,
         overwritten, 1, 69},
    };
    for (const ViewCase& c : cases) {
        SetUp();
        Session.Keys.assign(c.Typed.Codes.begin(), c.Typed.Codes.end());
        try {
            EditLine(10, 5, 60, 1, 15, c.Preset);  // the input ends with the field waiting for a key
        } catch (const ProgramStop&) {
        }
        ASSERT_FALSE(Session.Frames.empty());
        const ScreenMemory& waiting = Session.Frames.back();
        std::string shown;
        for (int column = 10; column <= 70; ++column) {
            if (column == waiting.Column && waiting.Row == 5) shown += '|';
            shown += static_cast<char>(CellCharacter(waiting, column, 5));
        }
        EXPECT_EQ(shown, View(c.Text, c.First, c.Cursor)) << c.Name;

        SetUp();
        EXPECT_EQ(Edit(Keys(c.Typed).Enter(), c.Preset, 60), c.Text) << c.Name;
    }
}

TEST_F(LineEditorTest, TheFieldOnTheScreen)
{
    // Drawn with its preset in its own colours, one column longer than the text can be.
    Edit(Keys("q").Enter(), "abcdef");
    EXPECT_EQ(Field(), "q          ");
    EXPECT_EQ(CellAttribute(Screen, 10, 5), 0x0F);  // white on black after the final redraw
    EXPECT_EQ(CellAttribute(Screen, 20, 5), 0x0F);

    SetUp();
    Session.Keys.assign({'a'});  // the input ends while the field is open
    try {
        EditLine(10, 5, 10, 1, 15, "preset");
    } catch (const ProgramStop&) {
    }
    EXPECT_EQ(Field(), "a^C        ");  // the end of input is shown as Ctrl-Break
    EXPECT_EQ(CellAttribute(Screen, 10, 5), 0x1F);  // white on blue while editing
    EXPECT_EQ(CellAttribute(Screen, 20, 5), 0x1F);
}

TEST_F(LineEditorTest, FinalRedrawCountsBlanksFromTheVisibleText)
{
    Screen.Cells[ScreenOffset(Screen, 21, 5)] = 'Z';
    Edit(Keys("`").Type("2hi").Enter(), "");
    EXPECT_EQ(Field(), "hi         ");
    EXPECT_EQ(CellCharacter(Screen, 21, 5), 'Z');  // nothing written past the field
    EXPECT_EQ(CellAttribute(Screen, 10, 5) & 0x0F, 2);  // the colour code acted

    SetUp();
    Edit(Keys().Escape(), "0123456789ABC");
    EXPECT_EQ(Field(12), "0123456789ABC");
    EXPECT_EQ(Screen.Column, 23);  // no blank after a text longer than the field

    // However far it was scrolled, the accepted text is drawn whole, wrapping.
    SetUp();
    const std::string text = LongText(100);
    Edit(Ext(Keys(), Scan::End).Enter(), text, 60);
    EXPECT_EQ(ScreenRow(5), std::string(9, ' ') + text.substr(0, 71));
    EXPECT_EQ(ScreenRow(6), text.substr(71));
    EXPECT_EQ(Screen.Row, 6);
    EXPECT_EQ(Screen.Column, 30);
}

TEST_F(LineEditorTest, InsertKeySwitchesShapeAndModeLastsIntoTheNextCall)
{
    Session.Keys.assign({0, Scan::Insert});
    try {
        EditLine(10, 5, 10, 1, 15, "abc");
    } catch (const ProgramStop&) {
    }
    EXPECT_EQ(Screen.Shape, CursorShape::Block);
    ResetScreen(Screen);
    Session.Keys = {};
    try {
        EditLine(10, 5, 10, 1, 15, "abc");
    } catch (const ProgramStop&) {
    }
    EXPECT_EQ(Screen.Shape, CursorShape::Block);  // overwrite mode is still on
    EXPECT_EQ(Edit(Ext(Keys(), Scan::Home).Type("x").Enter(), "abc"), "xbc");
}

TEST_F(LineEditorTest, ZeroPositionPutsTheFieldAtTheCursorAndZeroBackgroundKeepsColours)
{
    MoveCursor(14, 7);
    SetForeground(3);
    Session.Keys.assign({'\r'});
    EXPECT_EQ(EditLine(0, 0, 5, 0, 15, "ab"), "ab");
    EXPECT_EQ(CellCharacter(Screen, 14, 7), 'a');
    EXPECT_EQ(CellAttribute(Screen, 14, 7), 0x03);
}

}  // namespace
