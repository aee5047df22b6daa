// The banner, the dot pause and the <MORE> prompt.
#include "installer/screens.h"

#include "console/display_writer.h"
#include "runtime/console.h"
#include "support/pause.h"

void ShowBanner()
{
    ClearScreen();
    CodedWriteLn("`r0`c              `2-=-=-=-= `5Zorla's Bistro `0CONFIG `%V1.2`2 =-=-=-=-");
    CodedWriteLn("");
}

void DotPause()
{
    PauseHundredths(10);
    CodedWrite(".");
}

void MorePrompt()
{
    const Text prompt = "<MORE>";
    CodedWrite("`2");
    CodedWrite(prompt);
    ReadKeystroke();
    for (std::size_t i = 0; i < prompt.size(); ++i) CodedWrite("\b");
    for (std::size_t i = 0; i < prompt.size(); ++i) CodedWrite(" ");
    for (std::size_t i = 0; i < prompt.size(); ++i) CodedWrite("\b");
}

void WriteWithTwoDots(const Text& text)
{
    CodedWrite(text);
    PauseHundredths(10);
    CodedWrite(".");
    PauseHundredths(10);
    CodedWrite(".");
}
