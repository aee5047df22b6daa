// Notices on the bottom row, drawn over the program's screen and taken away
// again.
#include "runtime/notices.h"

#include <cstdint>

#include "runtime/clock.h"
#include "runtime/console.h"
#include "runtime/failure.h"
#include "runtime/host.h"
#include "runtime/screen.h"

void ShowOnBottomRow(const std::string& text)
{
    std::string shown = text;
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';  // shown, never obeyed
    if (shown.size() > ScreenColumns - 1) shown = shown.substr(0, ScreenColumns - 4) + "...";
    // The cursor and the colours stay the program's: a Ctrl-C meanwhile
    // shows its "^C" where the program's output stands.
    const int column = CursorColumn();
    const int row = CursorRow();
    const std::uint8_t attribute = Screen.Attribute;
    MoveCursor(1, ScreenRows);
    SetBackground(4);
    SetForeground(15);
    ClearToLineEnd();
    ConsoleWrite(shown);
    Screen.Attribute = attribute;
    MoveCursor(column, row);
}

void TellOnce(const std::string& notice)
{
    const std::string line = "zorlacfg.exe: note: " + notice;
    // A script has no screen to wait on: standard error tells it, now.
    if (RunningHeadless()) {
        SayNoteNow(line);
        return;
    }
    if (!NoteForStandardError(line)) return;  // told in this run already
    const ScreenMemory before = Screen;
    ShowOnBottomRow(" " + notice);
    WaitMilliseconds(2000);
    Screen = before;
}
