// LORD's add-on list 3RDPARTY.DAT: comment lines and two-line entries (the
// command line, then the menu text).
#pragma once

#include "runtime/text.h"

// How the scan and the listing read the list: plain lines taken a window
// at a time and, while they only scroll, held back from the screen until
// something else shows; or one line at a time, each drawn as it is read,
// the yardstick that the first is held to.
enum class ListReading { InBulk, LineByLine };

// A new list that holds only its dated header comment line.
void CreateModuleList();
// Looks for the add-on's menu text in the second line of each entry,
// showing the entries' menu texts numbered; gives EntryFound.
bool FindModuleEntry(ListReading reading = ListReading::InBulk);
// The command line of the entry whose menu text FindModuleEntry finds (its
// first 255 characters); empty when there is none. Reads the list and
// shows nothing.
Text ListedEntryCommand();
// Adds the two lines of the add-on's entry at the end of the list.
void AppendModuleEntry(const Text& entryCommand, const Text& entryMenuText);
// Rewrites the list without every line that mentions ZORLA.EXE and the line
// after it, showing each line numbered; true when a line was dropped.
bool RemoveModuleEntry(ListReading reading = ListReading::InBulk);
// RemoveModuleEntry for a list that may not list the add-on at all, looked
// for as the list is rewritten: where no line mentions ZORLA.EXE, the new
// list is given up and the list left as it was, and nothing is said; false then.
bool RemoveModuleEntryIfListed();
// Whether RemoveModuleEntry would drop a line: a line of the list mentions
// ZORLA.EXE. Reads the list and shows nothing; in bulk, or line by line as
// the rewrite reads the lines it drops.
bool ListMentionsTheProgram(ListReading reading = ListReading::InBulk);
