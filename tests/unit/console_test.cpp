// The console on the in-memory screen: wrap, scroll, control characters,
// colours, and the saved screen after the rows have turned.
#include <gtest/gtest.h>

#include "runtime/console.h"
#include "runtime/failure.h"
#include "scripted_run.h"
#include "support/screen_routines.h"

namespace {

struct ConsoleTest : ::testing::Test {
    void SetUp() override
    {
        ResetScreen(Screen);
        IoResult();
    }
};

TEST_F(ConsoleTest, WritesWrapAfterColumn80AndScrollBelowRow25)
{
    for (int line = 1; line <= 30; ++line) {
        ConsoleWrite("line " + std::to_string(line));
        ConsoleWriteLn();
    }
    EXPECT_EQ(ScreenRow(1), "line 7");
    EXPECT_EQ(ScreenRow(24), "line 30");
    EXPECT_EQ(ScreenRow(25), "");
    EXPECT_EQ(Screen.Row, 25);
    MoveCursor(79, 25);
    ConsoleWrite("abc");  // a, b at 79 and 80, then c on a new last row
    EXPECT_EQ(ScreenRow(24).substr(78), "ab");
    EXPECT_EQ(ScreenRow(25), "c");
    EXPECT_EQ(ScreenRow(1), "line 8");
}

TEST_F(ConsoleTest, ControlCharacters)
{
    ConsoleWrite("abc\bX\rY\nZ\a");
    EXPECT_EQ(ScreenRow(1), "YbX");
    EXPECT_EQ(ScreenRow(2), " Z");
    EXPECT_EQ(Screen.PendingBells, 1);
    MoveCursor(1, 3);
    ConsoleWrite("\b\x01\x1B");
    EXPECT_EQ(CellCharacter(Screen, 1, 3), 1);  // other bytes are glyphs
    EXPECT_EQ(CellCharacter(Screen, 2, 3), 27);
}

TEST_F(ConsoleTest, ColoursAndClearing)
{
    SetForeground(20);
    SetBackground(9);
    EXPECT_EQ(Screen.Attribute, 0x80 | 0x10 | 4);  // blinking red on blue
    SetForeground(14);
    EXPECT_EQ(Screen.Attribute, 0x10 | 14);
    ConsoleWrite("0123456789");
    MoveCursor(4, 1);
    SetBackground(0);
    ClearToLineEnd();
    EXPECT_EQ(ScreenRow(1), "012");
    EXPECT_EQ(CellAttribute(Screen, 80, 1), 14);
    EXPECT_EQ(Screen.Column, 4);
    MoveCursor(0, 5);
    MoveCursor(81, 5);
    MoveCursor(5, 26);
    EXPECT_EQ(Screen.Column, 4);
    EXPECT_EQ(Screen.Row, 1);
    ClearScreen();
    EXPECT_EQ(ScreenRow(1), "");
    EXPECT_EQ(CellAttribute(Screen, 40, 12), 14);
}

TEST_F(ConsoleTest, SavedScreenComesBackAfterTheRowsHaveTurned)
{
    for (int line = 1; line <= 40; ++line) {
        ConsoleWrite("saved " + std::to_string(line));
        ConsoleWriteLn();
    }
    MoveCursor(7, 3);
    SaveScreen();
    for (int row = 1; row <= ScreenRows; ++row) EXPECT_EQ(SavedScreen.Cells[CellOffset(1, row)], row < 25 ? 's' : ' ');
    ClearScreen();
    ConsoleWrite("other");
    for (int line = 1; line <= 7; ++line) ConsoleWriteLn();
    SetCursorShape(CursorShape::Block);
    RestoreScreen();
    EXPECT_EQ(ScreenRow(1), "saved 17");
    EXPECT_EQ(ScreenRow(24), "saved 40");
    EXPECT_EQ(Screen.Column, 7);
    EXPECT_EQ(Screen.Row, 3);
    EXPECT_EQ(Screen.Shape, CursorShape::Block);  // the shape is not part of the saved screen
}

TEST_F(ConsoleTest, NothingIsWrittenWhileAnErrorIsPending)
{
    SetIoError(5);
    ConsoleWrite("hidden");
    EXPECT_EQ(ScreenRow(1), "");
    EXPECT_EQ(IoResult(), 5);
}

}  // namespace
