// The notices that tell LORD's players of the add-on's opening and closing:
// two lines in the daily news LOGNOW.TXT, a message on the bar board bar.txt.
#pragma once

#include "runtime/text.h"

void AnnounceOpening();
void AnnounceClosing();

// The news line and the separator at the end of LOGNOW.TXT, when it exists.
void AppendNewsLines(const Text& newsLine);
// The board keeps its old lines 3 to 18 and gets the message as its last two
// lines, when it exists.
void RotateBarBoard(const Text& messageLine);
