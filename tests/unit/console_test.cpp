// The console on the in-memory screen: wrap, scroll, control characters,
// colours, and the saved screen after the rows have turned.
#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstdint>
#include <random>
#include <string>

#include "runtime/console.h"
#include "runtime/failure.h"
#include "runtime/interrupts.h"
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

// A check's report goes onto the screen as any console write goes: a break
// or a signal that waits is noticed first and ends the program in its stead,
// unless notices are held back (as while listed lines are), and the report
// follows what the row holds already.
TEST_F(ConsoleTest, ReportOfACheckIsWrittenAsAConsoleWrite)
{
    struct Case {
        const char* Name;
        bool Break;
        int Signal;
        bool NoticesHeld;
        int ExitCode;
        std::string Row1;  // the start of row 1
        int CursorRow;
        bool BreakLeft;
    };
    const Case cases[] = {
        {"nothing waiting", false, 0, false, 5, "Deleting: Runtime error 005 at ", 2, false},
        {"a break waiting", true, 0, false, 255, "Deleting: ^C", 2, false},
        {"a signal waiting", false, SIGTERM, false, 128 + SIGTERM, "Deleting:", 1, false},
        {"a break held back", true, 0, true, 5, "Deleting: Runtime error 005 at ", 2, true},
    };
    for (const Case& c : cases) {
        ResetScreen(Screen);
        ConsoleWrite("Deleting: ");
        SetIoError(5);
        BreakRequested = c.Break ? 1 : 0;
        TerminationSignal = c.Signal;
        HoldBackNotices(c.NoticesHeld);
        int exitCode = -1;
        try {
            CheckIo();
        } catch (const ProgramStop& stop) {
            exitCode = stop.ExitCode;
        }
        const bool breakLeft = BreakRequested != 0;
        BreakRequested = 0;
        TerminationSignal = 0;
        HoldBackNotices(false);
        EXPECT_EQ(exitCode, c.ExitCode) << c.Name;
        EXPECT_EQ(ScreenRow(1).substr(0, c.Row1.size()), c.Row1) << c.Name;
        if (c.ExitCode != 5) {
            EXPECT_EQ(ScreenRow(1), c.Row1) << c.Name;  // no report after the stop
        }
        EXPECT_EQ(CursorRow(), c.CursorRow) << c.Name;
        EXPECT_EQ(breakLeft, c.BreakLeft) << c.Name;
        EXPECT_EQ(IoResult(), 0) << c.Name;
    }
}

// The PC console one character at a time, on rows that really move when
// the screen scrolls: what the in-memory screen must show, in screen order.
struct ModelConsole {
    std::array<std::uint8_t, ScreenBytes> Cells;
    int Column = 1;
    int Row = 1;
    std::uint8_t Attribute = DefaultAttribute;
    int Bells = 0;

    ModelConsole()
    {
        for (std::size_t i = 0; i < Cells.size(); i += 2) {
            Cells[i] = ' ';
            Cells[i + 1] = DefaultAttribute;
        }
    }

    void LineFeed()
    {
        if (Row < ScreenRows) {
            ++Row;
            return;
        }
        std::copy(Cells.begin() + ScreenColumns * 2, Cells.end(), Cells.begin());
        for (int column = 1; column <= ScreenColumns; ++column) {
            Cells[CellOffset(column, ScreenRows)] = ' ';
            Cells[CellOffset(column, ScreenRows) + 1] = Attribute;
        }
    }

    void Write(char c)
    {
        if (c == '\b') {
            if (Column > 1) --Column;
        } else if (c == '\r') {
            Column = 1;
        } else if (c == '\n') {
            LineFeed();
        } else if (c == '\a') {
            ++Bells;
        } else {
            Cells[CellOffset(Column, Row)] = static_cast<std::uint8_t>(c);
            Cells[CellOffset(Column, Row) + 1] = Attribute;
            if (++Column > ScreenColumns) {
                Column = 1;
                LineFeed();
            }
        }
    }
};

TEST_F(ConsoleTest, RunsOfGlyphsLandAsOneCharacterAtATimeWould)
{
    std::mt19937 random(1989);
    ModelConsole model;
    const std::string movers = "\b\r\n\a";
    for (int write = 0; write < 3000; ++write) {
        if (random() % 5 == 0) {
            const int column = static_cast<int>(random() % 82), row = static_cast<int>(random() % 27);
            MoveCursor(column, row);
            if (column >= 1 && column <= ScreenColumns && row >= 1 && row <= ScreenRows) {
                model.Column = column;
                model.Row = row;
            }
        }
        if (random() % 3 == 0) {
            SetForeground(static_cast<int>(random() % 32));
            SetBackground(static_cast<int>(random() % 8));
            model.Attribute = Screen.Attribute;
        }
        // Half the writes are glyphs alone, so that whole rows are written in one.
        std::string text;
        const std::size_t size = random() % 4 == 0 ? random() % 400 : random() % 90;
        const unsigned moverOdds = random() % 2 == 0 ? 0 : 12;
        for (std::size_t i = 0; i < size; ++i)
            text += moverOdds != 0 && random() % moverOdds == 0 ? movers[random() % movers.size()]
                                                               : static_cast<char>(random() % 256);
        if (random() % 10 == 0 && !text.empty()) {
            ConsoleWrite(text[0]);
            model.Write(text[0]);
        } else {
            ConsoleWrite(text);
            for (char c : text) model.Write(c);
        }
        if (random() % 7 == 0) {
            ClearToLineEnd();
            for (int column = model.Column; column <= ScreenColumns; ++column) {
                model.Cells[CellOffset(column, model.Row)] = ' ';
                model.Cells[CellOffset(column, model.Row) + 1] = model.Attribute;
            }
        }
        ASSERT_TRUE(CellsInOrder(Screen) == model.Cells) << "after write " << write;
        ASSERT_EQ(Screen.Column, model.Column) << "after write " << write;
        ASSERT_EQ(Screen.Row, model.Row) << "after write " << write;
        ASSERT_EQ(Screen.PendingBells, model.Bells) << "after write " << write;
    }
}

}  // namespace
