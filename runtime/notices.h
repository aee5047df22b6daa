// Notices on the screen's bottom row that leave the program's own output,
// cursor and colours as they were: a wait for another program, a folder on
// a network share.
#pragma once

#include <string>

// Draws `text` (control bytes shown as '?', cut to the row) on row 25 in
// the colours of a notice; the caller puts the screen back when it is done.
void ShowOnBottomRow(const std::string& text);
// Once in a run: `notice` for two seconds on the bottom row, and on standard
// error once the terminal is given back.
void TellOnce(const std::string& notice);
