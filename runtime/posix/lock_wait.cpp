// The wait for another copy of the program that holds a folder: tried every
// 50 ms on the runtime's clock, so that a driven clock runs through it, and
// the SysOp told on the bottom row what the program waits for once it has
// waited a second. Below both of its callers, the folder locks
// (folder_locks.cpp) and the share's lock file (share_lock.cpp), so that
// neither calls the other back.
#include "runtime/posix/lock_wait.h"

#include <string>

#include "runtime/clock.h"
#include "runtime/notices.h"
#include "runtime/screen.h"

// Tells what the program waits for; the folder's path is cut from the front
// to fit the row.
static void ShowLockWait(const Folder& where)
{
    std::string folder = where.Path;
    const std::string before = " Waiting for another program to finish with ";
    const std::string after = " (Ctrl-C quits) ";
    const std::size_t room = ScreenColumns - 1 - before.size() - after.size();
    if (folder.size() > room) folder = "..." + folder.substr(folder.size() - (room - 3));
    ShowOnBottomRow(before + folder + after);
}

int WaitWhileHeld(const Folder& where, const std::function<int()>& tryOnce)
{
    constexpr int Step = 50;
    constexpr int SaidAfter = 1000;
    int waited = 0;
    bool said = false;
    ScreenMemory before{};
    int result = 0;
    while ((result = tryOnce()) == 0) {
        if (!said && waited >= SaidAfter) {
            before = Screen;
            ShowLockWait(where);
            said = true;
        }
        WaitMilliseconds(Step);
        waited += Step;
    }
    if (said) Screen = before;
    return result;
}
