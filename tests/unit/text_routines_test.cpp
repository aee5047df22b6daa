// The small text routines, case by case.
#include <gtest/gtest.h>

#include "support/text_routines.h"

namespace {

struct TextCase {
    const char* Input;
    const char* Expected;
};

TEST(TextRoutines, NumbersAndTwoDigitFields)
{
    EXPECT_EQ(NumberText(0), "0");
    EXPECT_EQ(NumberText(15), "15");
    EXPECT_EQ(NumberText(-3), "-3");
    EXPECT_EQ(TwoDigitText(0), "00");
    EXPECT_EQ(TwoDigitText(7), "07");
    EXPECT_EQ(TwoDigitText(12), "12");
    EXPECT_EQ(TwoDigitText(1996), "1996");
}

TEST(TextRoutines, PadToWidth)
{
    Text s = "abc";
    PadToWidth(s, 5);
    EXPECT_EQ(s, "abc  ");
    s = "abcdef";
    PadToWidth(s, 5);
    EXPECT_EQ(s, "abcdef");
    s = "ab";
    PadToWidth(s, 0);
    EXPECT_EQ(s, "ab");
    PadToWidth(s, -4);
    EXPECT_EQ(s, "ab");
}

TEST(TextRoutines, StripColourCodes)
{
    const TextCase cases[] = {
        {"", ""}, {"plain", "plain"}, {"`2Hello", "Hello"}, {"ab`", "ab"}, {"a``b", "ab"}, {"`", ""},
        {"`5Zorla's Bistro`2", "Zorla's Bistro"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(StripColourCodes(c.Input), c.Expected) << c.Input;
}

TEST(TextRoutines, CaseChangesOnlyAsciiLetters)
{
    EXPECT_EQ(UpperText("abc XYZ 09!\x82\xE4"), "ABC XYZ 09!\x82\xE4");
    EXPECT_EQ(LowerText("ABC xyz 09!\x90\x8E"), "abc xyz 09!\x90\x8E");
}

TEST(TextRoutines, CapitaliseWords)
{
    const TextCase cases[] = {
        {"JOHN SMITH", "John Smith"}, {"mary-ann o'neil", "Mary-Ann O'neil"}, {"joe's bbs (main)", "Joe's Bbs (Main)"},
        {"john q", "John Q"},         {"AB", "ab"},                           {"x", "x"},
        {"", ""},                     {"a.b,c:d;e_f", "A.B,C:D;E_F"},         {"end ", "End "},
        {"abc d", "Abc D"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(CapitaliseWords(c.Input), c.Expected) << c.Input;
}

TEST(TextRoutines, UpperTextContains)
{
    EXPECT_TRUE(UpperTextContains("c:\\zorla\\zorla.exe *", "ZORLA.EXE"));
    EXPECT_TRUE(UpperTextContains("ZORLA.EXE", "ZORLA.EXE"));
    EXPECT_FALSE(UpperTextContains("ZORLA.EX", "ZORLA.EXE"));
    EXPECT_FALSE(UpperTextContains("zorla exe", "ZORLA.EXE"));
    EXPECT_TRUE(UpperTextContains("x", ""));
    EXPECT_FALSE(UpperTextContains("\xE4ORLA.EXE", "ZORLA.EXE"));  // only a to z change
}

}  // namespace
