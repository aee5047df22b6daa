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
static void ShowLockWait(const Folder& where, const std::string& holder)
{
    std::string folder = where.Path;
    // Whom it waits for, where that can be told: the process, and the
    // machine that runs it.
    const std::string before = " Waiting for " + (holder.empty() ? std::string("another program") : holder.substr(0, 32)) +
                               " to finish with ";
    const std::string after = " (Ctrl-C quits) ";
    const long room = static_cast<long>(ScreenColumns) - 1 - static_cast<long>(before.size() + after.size());
    const std::size_t kept = static_cast<std::size_t>(room > 8 ? room : 8);
    if (folder.size() > kept) folder = "..." + folder.substr(folder.size() - (kept - 3));
    ShowOnBottomRow(before + folder + after);
}

int WaitWhileHeld(const Folder& where, const std::function<int()>& tryOnce, const std::function<std::string()>& holder)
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
            ShowLockWait(where, holder ? holder() : std::string());
            said = true;
        }
        WaitMilliseconds(Step);
        waited += Step;
    }
    if (said) Screen = before;
    return result;
}
