// LORD's add-on list 3RDPARTY.DAT: comment lines and two-line entries (the
// command line, then the menu text).
#pragma once

#include "runtime/text.h"

// A new list that holds only its dated header comment line.
void CreateModuleList();
// Looks for the add-on's menu text in the second line of each entry,
// showing the entries' menu texts numbered; gives EntryFound.
bool FindModuleEntry();
// Adds the two lines of the add-on's entry at the end of the list.
void AppendModuleEntry(const Text& entryCommand, const Text& entryMenuText);
// Rewrites the list without every line that mentions ZORLA.EXE and the line
// after it, showing each line numbered; true when a line was dropped.
bool RemoveModuleEntry();
// Whether RemoveModuleEntry would drop a line: a line of the list mentions
// ZORLA.EXE. Reads the list and shows nothing.
bool ListMentionsTheProgram();
