// The keyboard: one key at a time from the terminal or the test's script,
// Ctrl-Break and the end of input, and the echoed line read.
#include <cstdint>

#include "runtime/console.h"
#include "runtime/failure.h"
#include "runtime/host.h"
#include "runtime/terminal.h"
#include "runtime/files.h"
#include "runtime/textfile.h"

constexpr int CtrlBreakKey = 3;

// The code after a 0 is a scan code, never a character of its own.
static bool ScanCodeNext = false;

void InitKeyboard() { ScanCodeNext = false; }

void PresentScreen()
{
    if (ScriptedSession* session = CurrentScriptedSession()) {
        if (session->RecordFrames) session->Frames.push_back(Screen);
        Screen.PendingBells = 0;
    } else if (RunningHeadless()) {
        Screen.PendingBells = 0;  // no terminal to ring
    } else {
        TerminalPresent();
    }
    ReleaseReplacedFiles();
}

char ReadKeystroke()
{
    NoticeBreakAndSignals();
    if (RunningHeadless()) {
        // A step that asks for a key has no place in a command: standard
        // input is the script's, and is never taken for keys.
        SetIoErrorBecause(104, "a key was asked for, but a command run from a script reads no keys");
        CheckIo();
    }
    // A read-then-change holds its folder's lock; a wait for the SysOp
    // holds none.
    LetGoOfFolderLocks();
    int code;
    if (ScriptedSession* session = CurrentScriptedSession()) {
        PresentScreen();
        if (session->Keys.empty()) {
            code = -1;
        } else {
            code = session->Keys.front();
            session->Keys.pop_front();
            ++session->KeysRead;
        }
    } else {
        code = TerminalReadKey();  // shows the screen first, and lets go of replaced files
    }
    if (code < 0) {
        ScanCodeNext = false;
        StopForEndOfInput();
    }
    if (ScanCodeNext) {
        ScanCodeNext = false;
    } else if (code == CtrlBreakKey) {
        StopForBreak();
    } else if (code == 0) {
        ScanCodeNext = true;
    }
    return static_cast<char>(code);
}

// Backspace's echo: the character before the cursor goes from the screen,
// also when it stands at the end of the row above (a line typed past the
// screen's edge wraps, and its erasing wraps back).
static void EraseTypedCharacter()
{
    if (CursorColumn() > 1) {
        ConsoleWrite(Text("\b \b"));
        return;
    }
    if (CursorRow() <= 1) return;
    const int row = CursorRow() - 1;
    MoveCursor(ScreenColumns, row);
    ConsoleWrite(' ');  // the cursor then wraps to the row below again
    MoveCursor(ScreenColumns, row);
}

Text ConsoleReadLine(std::size_t max, std::size_t mostTyped, std::source_location where)
{
    Text line;
    for (;;) {
        const char key = ReadKeystroke();
        if (key == 0) {
            ReadKeystroke();
            continue;
        }
        if (key == '\r') break;
        if (key == '\b') {
            if (!line.empty()) {
                line.pop_back();
                EraseTypedCharacter();
            }
            continue;
        }
        if (static_cast<std::uint8_t>(key) < 32) continue;
        if (line.size() < mostTyped) {
            line += key;
            ConsoleWrite(key);
        }
    }
    ConsoleWriteLn();
    CheckIo(where);
    return CutText(line, max);
}
