// Waiting for another copy of the program, as the POSIX folder lock waits:
// tries on the runtime's clock, so that a driven clock runs through them,
// and the SysOp told what the program waits for once it has waited a second.
#include "runtime/windows/lock_wait.h"

#include "runtime/clock.h"
#include "runtime/notices.h"
#include "runtime/screen.h"

static std::function<void(int)> SaidHook;

void WhileAWaitIsSaid(std::function<void(int waited)> hook) { SaidHook = std::move(hook); }

void ShowWaitFor(const std::string& waiting, const std::string& path)
{
    std::string shown = path;
    const std::string before = " " + waiting;
    const std::string after = " (Ctrl-C quits) ";
    const std::size_t room = ScreenColumns - 1 - before.size() - after.size();
    if (shown.size() > room) shown = "..." + shown.substr(shown.size() - (room - 3));
    ShowOnBottomRow(before + shown + after);
}

int WaitWhileHeld(const std::string& folder, const std::function<int()>& tryOnce)
{
    constexpr int Step = 50;
    int waited = 0;
    bool said = false;
    ScreenMemory before{};
    int result = 0;
    while ((result = tryOnce()) == 0) {
        if (!said && waited >= WaitSaidAfterMilliseconds) {
            before = Screen;
            ShowWaitFor("Waiting for another program to finish with ", folder);
            said = true;
        }
        if (said && SaidHook) SaidHook(waited);
        // Hears Ctrl-C and the closing of the window.
        WaitMilliseconds(Step);
        waited += Step;
    }
    if (said) Screen = before;
    return result;
}
