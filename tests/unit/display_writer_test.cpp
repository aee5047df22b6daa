// Tests of the display writer: colour codes, form feed, tab, the ANSI subset
// and the state kept between calls, read back from the in-memory screen.
#include "console/display_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <source_location>
#include <string>
#include <vector>

#include "runtime/console.h"
#include "runtime/failure.h"
#include "runtime/screen.h"

namespace {

const Text E = "\x1b";

struct Place {
    int Column;
    int Row;
};

void Fresh()
{
    IoResult();
    ResetScreen(Screen);
    InitDisplayWriter();
}

// The characters of a row, trailing blanks removed.
std::string RowText(int row)
{
    std::string text;
    for (int column = 1; column <= ScreenColumns; ++column) text += static_cast<char>(CellCharacter(Screen, column, row));
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

void FillRow(int row, char character)
{
    for (int column = 1; column <= ScreenColumns; ++column) Screen.Cells[ScreenOffset(Screen, column, row)] = static_cast<std::uint8_t>(character);
}

// True when every cell is a blank in `attribute`.
bool ScreenIsBlank(std::uint8_t attribute)
{
    for (int row = 1; row <= ScreenRows; ++row)
        for (int column = 1; column <= ScreenColumns; ++column)
            if (CellCharacter(Screen, column, row) != ' ' || CellAttribute(Screen, column, row) != attribute) return false;
    return true;
}

void WriteAll(const std::vector<Text>& calls)
{
    for (const Text& text : calls) CodedWrite(text);
}

class DisplayWriter : public ::testing::Test {
protected:
    void SetUp() override { Fresh(); }
};

TEST_F(DisplayWriter, ColourCodes)
{
    struct Case {
        Text Input;
        std::string Row;
        std::uint8_t Attribute;
    };
    const Case cases[] = {
        {"", "", 0x07},
        {"abc`", "abc", 0x07},
        {"ab`r", "ab", 0x07},
        {"`z", "", 0x07},
        {"``", "", 0x07},
        {"`B", "", 0x07},
        {"`R1", "1", 0x07},
        {"`1", "", 0x01},
        {"`9", "", 0x09},
        {"`0", "", 0x0A},
        {"`!", "", 0x0B},
        {"`@", "", 0x0C},
        {"`#", "", 0x0D},
        {"`$", "", 0x0E},
        {"`%", "", 0x0F},
        {"`b", "", 0x84},
        {"`b`2", "", 0x02},  // any later foreground code ends the blink
        {"`r1", "", 0x17},
        {"`r7", "", 0x77},
        {"`r5`r0", "", 0x07},
        {"`r3`r8", "", 0x07},  // 8 is black
        {"`r9", "", 0x07},     // no colour, and the 9 is not shown
        {"`r4`2", "", 0x42},   // a foreground code keeps the background
        {"`r`1x", "1x", 0x07}, // "r" takes the next character, even a backquote
        {"a`4b`%c", "abc", 0x0F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Input);
        Fresh();
        CodedWrite(c.Input);
        EXPECT_EQ(RowText(1), c.Row);
        EXPECT_EQ(Screen.Attribute, c.Attribute);
        EXPECT_EQ(CursorColumn(), static_cast<int>(c.Row.size()) + 1);
    }
}

TEST_F(DisplayWriter, ColourCodeColoursTheTextAfterIt)
{
    CodedWrite("a`4b`r1c");
    EXPECT_EQ(CellAttribute(Screen, 1, 1), 0x07);
    EXPECT_EQ(CellAttribute(Screen, 2, 1), 0x04);
    EXPECT_EQ(CellAttribute(Screen, 3, 1), 0x14);
}

TEST_F(DisplayWriter, ClearCodeLeavesCursorOnThirdRow)
{
    for (const Text code : {"`c", "`C"}) {
        SCOPED_TRACE(code);
        Fresh();
        CodedWrite("abc\r\ndef" + code + "X");
        EXPECT_EQ(RowText(1), "");
        EXPECT_EQ(RowText(2), "");
        EXPECT_EQ(RowText(3), "X");
        EXPECT_EQ(CursorColumn(), 2);
        EXPECT_EQ(CursorRow(), 3);
    }
}

TEST_F(DisplayWriter, ClearCodeUsesBackgroundSetBeforeIt)
{
    CodedWrite("`r4abc");
    CodedWrite("`r0`c");
    EXPECT_TRUE(ScreenIsBlank(0x07));
    EXPECT_EQ(CursorColumn(), 1);
    EXPECT_EQ(CursorRow(), 3);
}

TEST_F(DisplayWriter, ClearCodeDropsOpenSequence)
{
    CodedWrite(E + "[1`c2C");
    EXPECT_EQ(RowText(3), "2C");
    EXPECT_EQ(CursorColumn(), 3);
}

TEST_F(DisplayWriter, FormFeedClearsScreen)
{
    CodedWrite("`r2ab\fcd");
    EXPECT_EQ(RowText(1), "cd");
    EXPECT_EQ(CellAttribute(Screen, 80, 25), 0x27);
    EXPECT_EQ(CursorColumn(), 3);
}

TEST_F(DisplayWriter, ControlsInsideSequenceActAndSequenceGoesOn)
{
    CodedWrite("xyz\r\n" + E + "[1\f0C");
    EXPECT_TRUE(ScreenIsBlank(0x07));
    EXPECT_EQ(CursorColumn(), 11);
    EXPECT_EQ(CursorRow(), 1);

    Fresh();
    CodedWrite(E + "`4[1\t2C");  // the tab writes 7 blanks, then the move of 12
    EXPECT_EQ(Screen.Attribute, 0x04);
    EXPECT_EQ(CursorColumn(), 20);
}

TEST_F(DisplayWriter, TabStopsOnMultiplesOfEight)
{
    struct Case {
        int StartColumn;
        int Blanks;
        Place End;
    };
    const Case cases[] = {
        {1, 7, {8, 1}}, {8, 8, {16, 1}}, {9, 7, {16, 1}}, {72, 8, {80, 1}}, {79, 1, {80, 1}}, {80, 8, {8, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.StartColumn);
        Fresh();
        FillRow(1, 'x');
        FillRow(2, 'x');
        MoveCursor(c.StartColumn, 1);
        CodedWrite("\t");
        int blanks = 0;
        for (int row = 1; row <= 2; ++row)
            for (int column = 1; column <= ScreenColumns; ++column) blanks += CellCharacter(Screen, column, row) == ' ';
        EXPECT_EQ(blanks, c.Blanks);
        EXPECT_EQ(CursorColumn(), c.End.Column);
        EXPECT_EQ(CursorRow(), c.End.Row);
    }
}

TEST_F(DisplayWriter, TabBlanksTakeCurrentColours)
{
    CodedWrite("a`4\tb");
    EXPECT_EQ(RowText(1), "a      b");
    EXPECT_EQ(CellAttribute(Screen, 2, 1), 0x04);
    EXPECT_EQ(CellAttribute(Screen, 7, 1), 0x04);
}

// How escapes are gathered, dropped and shown; each case is a list of calls.
TEST_F(DisplayWriter, EscapeGathering)
{
    struct Case {
        const char* Name;
        std::vector<Text> Calls;
        std::string Row1;
        Place End;
    };
    const Case cases[] = {
        {"escape without [ shows and swallows", {"a" + E + "Xb"}, "a\x1b" "b", {4, 1}},
        {"open sequence discarded by next call", {"ab" + E + "[5", "C"}, "abC", {4, 1}},
        {"escape at end not carried over", {"ab" + E, "X"}, "abX", {4, 1}},
        {"carriage return drops the sequence", {"xy" + E + "[12\rab" + E + "[C"}, "xyab", {6, 1}},
        {"second escape keeps what was gathered", {E + "[2" + E + "[C"}, "", {3, 1}},
        {"non-enders are gathered unseen", {E + "[5hjFMSUz"}, "", {1, 1}},
        {"gathering goes on past non-enders", {E + "[3FxyC"}, "", {4, 1}},
        {"shift out shows the sequence raw", {E + "[1\x0e"}, "[1\x0e", {1, 2}},
        {"writing goes on after shift out", {E + "[1\x0e" "ab"}, "[1\x0e", {3, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Fresh();
        WriteAll(c.Calls);
        EXPECT_EQ(RowText(1), c.Row1);
        EXPECT_EQ(CursorColumn(), c.End.Column);
        EXPECT_EQ(CursorRow(), c.End.Row);
    }
}

TEST_F(DisplayWriter, CursorSequences)
{
    struct Case {
        Place Start;
        const char* Sequence;  // after the escape
        Place End;
    };
    const Case cases[] = {
        {{10, 10}, "[A", {10, 9}},
        {{10, 10}, "[9A", {10, 1}},
        {{10, 10}, "[10A", {10, 10}},  // would leave the screen: no move at all
        {{10, 10}, "[0A", {10, 10}},
        {{10, 22}, "[3B", {10, 25}},
        {{10, 23}, "[3B", {10, 23}},
        {{1, 1}, "[C", {2, 1}},
        {{2, 1}, "[78C", {80, 1}},
        {{2, 1}, "[79C", {2, 1}},
        {{1, 1}, "[123C", {13, 1}},  // a count has two digits at most
        {{1, 1}, "[ 5C", {2, 1}},    // a blank is no digit: count 1
        {{1, 1}, "[+5C", {2, 1}},
        {{5, 1}, "[4D", {1, 1}},
        {{5, 1}, "[5D", {5, 1}},
        {{30, 20}, "[H", {1, 1}},
        {{30, 20}, "[5H", {1, 5}},
        {{30, 20}, "[12;40H", {40, 12}},
        {{30, 20}, "[;7f", {7, 1}},
        {{30, 20}, "[7;H", {1, 7}},
        {{30, 20}, "[3x5f", {5, 3}},
        {{30, 20}, "[12;80H", {80, 12}},
        {{30, 20}, "[26;1H", {30, 20}},
        {{30, 20}, "[0;5H", {30, 20}},
        {{30, 20}, "[5;81H", {30, 20}},
        {{30, 20}, "[5;0H", {30, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Sequence);
        Fresh();
        MoveCursor(c.Start.Column, c.Start.Row);
        CodedWrite(E + c.Sequence);
        EXPECT_EQ(CursorColumn(), c.End.Column);
        EXPECT_EQ(CursorRow(), c.End.Row);
        EXPECT_TRUE(ScreenIsBlank(0x07));  // a sequence is never shown
    }
}

TEST_F(DisplayWriter, ClearToLineEnd)
{
    for (const char* sequence : {"[K", "[2K", "[k"}) {
        SCOPED_TRACE(sequence);
        Fresh();
        FillRow(3, 'x');
        FillRow(4, 'x');
        MoveCursor(5, 3);
        CodedWrite("`r1" + E + sequence);
        EXPECT_EQ(RowText(3), "xxxx");
        EXPECT_EQ(CellAttribute(Screen, 80, 3), 0x17);
        EXPECT_EQ(RowText(4), std::string(80, 'x'));
        EXPECT_EQ(CursorColumn(), 5);
        EXPECT_EQ(CursorRow(), 3);
    }
}

TEST_F(DisplayWriter, SaveAndRestoreCursor)
{
    MoveCursor(10, 5);
    CodedWrite(E + "[u");  // nothing stored yet
    EXPECT_EQ(CursorColumn(), 10);
    EXPECT_EQ(CursorRow(), 5);

    CodedWrite(E + "[sabc\r\n" + E + "[u");
    EXPECT_EQ(CursorColumn(), 10);
    EXPECT_EQ(CursorRow(), 5);

    MoveCursor(20, 7);
    CodedWrite(E + "[s");
    CodedWriteLn("elsewhere");
    CodedWrite(E + "[u");
    EXPECT_EQ(CursorColumn(), 20);
    EXPECT_EQ(CursorRow(), 7);

    InitDisplayWriter();  // forgets the stored place
    MoveCursor(1, 1);
    CodedWrite(E + "[u");
    EXPECT_EQ(CursorColumn(), 1);
    EXPECT_EQ(CursorRow(), 1);
}

// Colours left by one or more calls. "`4" and "`r" prefixes give the
// console a known colour that the sequence must change or keep.
TEST_F(DisplayWriter, Rendition)
{
    struct Case {
        std::vector<Text> Calls;
        std::uint8_t Attribute;
    };
    const Case cases[] = {
        {{"`4`r2" + E + "[0m"}, 0x07},
        {{"`4`r2" + E + "[0;1m"}, 0x0F},
        {{E + "[1;31m"}, 0x0C},
        {{E + "[5;31m"}, 0x84},
        {{E + "[0;1;5m"}, 0x0F},  // the bold rule after the reset rules drops the blink
        {{E + "[1;5;31m"}, 0x8C},
        {{E + "[31;1m"}, 0x04},  // bold after the colour comes too late
        {{E + "[47;30m"}, 0x70},
        {{"`r4" + E + "[30m"}, 0x40},  // the 0 of 30 is no reset
        {{E + "[1;;31m"}, 0x0C},  // any separators
        {{E + "[1 31m"}, 0x0C},
        {{"`4" + E + "[100m"}, 0x07},  // read as 10, then 0
        {{E + "[1m"}, 0x08},            // CurrentColour starts at 0
        {{E + "[32m", E + "[1m"}, 0x0A},
        {{E + "[34m", E + "[m"}, 0x09},
        {{E + "[34m", E + "[J"}, 0x09},
        {{E + "[32m", "`4" + E + "[38m"}, 0x0A},  // an unknown parameter brightens
        {{"`4" + E + "[5m"}, 0x04},
        {{E + "[5m" + E + "[31m"}, 0x84},    // blink lasts for the text
        {{E + "[5m", E + "[31m"}, 0x04},     // but not into the next call
        {{E + "[1m" + E + "[31m"}, 0x0C},
        {{E + "[1m", E + "[31m"}, 0x04},
        {{E + "[32m", "`4" + E + "[44m"}, 0x14},
        {{E + "[32m", "`4" + E + "[1;44m"}, 0x1A},
        {{"`2" + E + "[0;44m"}, 0x17},
        {{"`r4" + E + "[0;32m"}, 0x02},
        {{"`r4" + E + "[0;5m"}, 0x87},
        {{E + "[0;5;44m"}, 0x97},
        {{E + "[31J"}, 0x04},                          // colours work under J
        {{E + "[1m" + E + "X" + E + "[31m"}, 0x04},  // a dropped escape ends bold
        {{E + "[1m`c" + E + "[31m"}, 0x04},          // so does the clear code
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i));
        Fresh();
        WriteAll(c.Calls);
        EXPECT_EQ(Screen.Attribute, c.Attribute);
    }
}

TEST_F(DisplayWriter, ParameterTwoClearsInCurrentColours)
{
    struct Case {
        Text Input;
        std::uint8_t Attribute;
    };
    const Case cases[] = {
        {"`4abc" + E + "[2J", 0x04},
        {"abc" + E + "[44;2m", 0x17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Input);
        Fresh();
        CodedWrite(c.Input);
        EXPECT_TRUE(ScreenIsBlank(c.Attribute));
        EXPECT_EQ(CursorColumn(), 1);
        EXPECT_EQ(CursorRow(), 1);
    }
}

TEST_F(DisplayWriter, LineEndBypassesOpenSequence)
{
    CodedWriteLn("ab" + E + "[1");  // a walked CR would drop it but leave the column
    EXPECT_EQ(CursorColumn(), 1);
    EXPECT_EQ(CursorRow(), 2);
    CodedWrite("C");
    EXPECT_EQ(RowText(1), "ab");
    EXPECT_EQ(RowText(2), "C");
}

TEST_F(DisplayWriter, TextIsCutAt255Characters)
{
    CodedWrite(Text(300, 'a'));
    EXPECT_EQ(CursorColumn(), 16);
    EXPECT_EQ(CursorRow(), 4);
    EXPECT_EQ(RowText(4), std::string(15, 'a'));
}

// A pending error stops the program at the caller's check, even when the
// text holds a tab, whose blanks could never reach the next stop.
TEST_F(DisplayWriter, PendingErrorStopsAtCallersCheck)
{
    using Writer = void (*)(const Text&, std::source_location);
    for (Writer write : {static_cast<Writer>(CodedWrite), static_cast<Writer>(CodedWriteLn)}) {
        Fresh();
        SetIoError(5);
        const std::source_location here = std::source_location::current();
        int exitCode = -1;
        try {
            write("`%Ok!\t", here);
        } catch (const ProgramStop& stop) {
            exitCode = stop.ExitCode;
        }
        EXPECT_EQ(exitCode, 5);
        char place[10];
        EXPECT_EQ(RowText(1), std::string("Runtime error 005 at ") + CheckPlace(here, place) + ".");
        EXPECT_EQ(CursorRow(), 2);
        EXPECT_EQ(PendingIoError(), 0);
    }
}

}  // namespace
