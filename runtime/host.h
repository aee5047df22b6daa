// Where the runtime takes its keys, its clock and its program path from: the
// real terminal and system, or a script that a test drives in-process.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "runtime/screen.h"

struct ScriptedSession {
    std::deque<int> Keys;            // PC key codes (0 then the scan code for extended keys)
    std::string ProgramPath;         // what the program finds as its own path
    std::string CurrentDirectory;    // where names without a directory are found
    int Year = 1996, Month = 5, Day = 7, Weekday = 2;
    std::int64_t ClockNanoseconds = 12LL * 3600 * 1000000000;  // time of day
    std::int64_t SleptNanoseconds = 0;  // all the waiting the program did
    int KeysRead = 0;
    // The screen as the terminal would have shown it at each wait (a key, a
    // pause), oldest first.
    bool RecordFrames = true;
    std::vector<ScreenMemory> Frames;
};

// With a session, the runtime runs on it; with nullptr, on the real terminal.
void UseScriptedSession(ScriptedSession* session);
ScriptedSession* CurrentScriptedSession();

// A command run from a script: the screen lives in memory only, nothing is
// shown on a terminal and no key is read (a key read stops the program with
// a runtime error: no step of a command may ask for one).
void UseHeadlessRuntime(bool headless);
bool RunningHeadless();

// The program's first argument, the name it was started under.
void RememberProgramName(const char* argument0);
const std::string& ProgramNameGiven();
// Full path of the running program file. When it cannot be found, the code
// is left pending (file not found) and the path is empty.
std::string ProgramPath();
// The folder of the program file as the system names it, ending in its
// separator. When it cannot be found, the code is left pending and the
// text is empty.
std::string ProgramFolder();
// Prefix for names without a directory: empty for the process's own.
const std::string& CurrentDirectoryPrefix();
// The current directory as a full path, without a separator at its end (but
// for the root); empty, with the code left pending, when it cannot be had.
std::string CurrentFolder();
// The separator that the system's own paths end a folder with.
char FolderSeparator();
// A folder named on the command line as a full path: a relative one is
// taken from the current directory, as the shell that passed it takes it;
// "." components are passed over. Empty, with the code left pending, when
// the current directory cannot be had.
std::string AbsoluteFolder(const std::string& given);
