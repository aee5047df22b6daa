// Screen routines the actions share: the banner, the dot pause and <MORE>.
#pragma once

void ShowBanner();  // clears the screen; the title stands on row 3
void DotPause();    // 10 hundredths, then a dot
void MorePrompt();  // "<MORE>", one key, and the prompt erased again
