// Install's scan and Uninstall's listing of the add-on list, a read window
// at a time: the lines that need nothing but their number shown are taken in
// place, and only the last of them, those that can still be seen, go to the
// screen. Each step takes the plain lines at the start of the window and
// leaves the first line that needs more to the line-by-line path. A command
// from a script first looks for the program's name the same way.
#pragma once

#include <string>

#include "runtime/textfile.h"

// How much of the list the scan has read: its bytes, the line feeds among
// them and the last of them, so that the line of an entry appended after
// them is known without reading the list again.
struct ListTaken {
    long long Bytes = 0;
    long long LineFeeds = 0;
    char Last = '\n';
};

// The scan: comment lines passed over, each entry's second line numbered.
// `awaitingMenuText` says, before and after, whether the next line is an
// entry's second line; what it takes is added to `taken`. False when it took
// none: at the end of the list, on a failure (left pending) and where the
// next line needs the line-by-line path.
bool ScanInBulk(TextFile& list, bool& awaitingMenuText, ListTaken& taken);

// ReadLinePiece and PassLinePiece for a line of the scan that needs more
// than its number shown, read in place so that what they pass is added to
// `taken`: they read, refill and end lines exactly as those do.
bool ReadLinePieceTaken(TextFile& list, std::string& piece, std::size_t max, ListTaken& taken);
bool PassLinePieceTaken(TextFile& list, ListTaken& taken);

// The listing where nobody sees the screen (a command from a script): the
// lines that the copy takes as they stand are copied, and counted, but not
// shown; the rest is left to the line-by-line path as by ListInBulk.
bool CopyInBulk(TextFile& list, TextFile& newList);

// The listing: every line numbered and copied to `newList` with CR LF, when
// none of them is to be dropped; `newList` takes the copy at the same points
// as it takes lines copied one by one. False when it took none, as for
// ScanInBulk; a failure of the copy stops the step at once, pending.
bool ListInBulk(TextFile& list, TextFile& newList);

// Whether the text of `list` (up to a Ctrl-Z) holds "ZORLA.EXE" in any case,
// looked for a window at a time from where the list stands, every read
// checked. No line end is in the name, so a mention found in the bytes is
// one within a line, as the line-by-line look finds it.
bool ListNamesTheProgramInBulk(TextFile& list);
