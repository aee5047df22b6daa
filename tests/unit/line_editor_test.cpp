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
    const char* Preset;
    const char* Result;
};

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
        {"a full field pushes its last character out", Ext(Keys(), Scan::Home).Type("x").Enter(), "0123456789", "x012345678"},
        {"typing after a full text replaces its last character", Ext(Keys(), Scan::End).Type("x").Enter(), "0123456789",
         "012345678x"},
        {"a longer preset is cut by Enter", Keys().Enter(), "0123456789ABC", "0123456789"},
        {"a longer preset is kept whole by Escape", Keys().Escape(), "0123456789ABC", "0123456789ABC"},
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
        {"after a full text the last one is replaced", Ext(Ext(Keys(), Scan::Insert), Scan::End).Type("x").Enter(),
         "0123456789", "012345678x"},
    };
    for (const EditCase& c : cases) {
        SetUp();
        EXPECT_EQ(Edit(c.Typed, c.Preset), c.Result) << c.Name;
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
