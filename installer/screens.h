// Screen routines the actions share: the banner, the dot pause and <MORE>.
#pragma once

#include "runtime/text.h"

void ShowBanner();  // clears the screen; the title stands on row 3
void DotPause();    // 10 hundredths, then a dot
void MorePrompt();  // "<MORE>", one key, and the prompt erased again

// Writes `text`, then two dots, each after 10 hundredths; no line end.
void WriteWithTwoDots(const Text& text);
