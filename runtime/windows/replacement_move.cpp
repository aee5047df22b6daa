// The replacement's move on Windows. A file that another program holds open
// cannot be replaced (the system refuses even where the holder shares
// deletion), and on a share another node may hold it for a moment: the move
// is tried again for a few seconds, backing off, on the runtime's clock, so
// that Ctrl-C ends the wait and tests drive it. The old file is never written
// over in place instead: a reader must see the old file or the new one whole.
#include "runtime/windows/replacement_move.h"

#include "runtime/clock.h"
#include "runtime/failure.h"
#include "runtime/file_action.h"
#include "runtime/screen.h"
#include "runtime/windows/lock_wait.h"
#include "runtime/windows/system_text.h"

static MoveCall TestMove;

void UseMoveCall(MoveCall call) { TestMove = std::move(call); }

static BOOL Move(const std::wstring& from, const std::wstring& to)
{
    const DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    return TestMove ? TestMove(from.c_str(), to.c_str(), flags) : MoveFileExW(from.c_str(), to.c_str(), flags);
}

// Whether a refusal of the move may pass once another program lets go of the
// file. Access denied is also what a file that may never be replaced gives:
// that one refuses deletion too, where a held one refuses only to be shared.
static bool HeldOpen(DWORD error, const std::wstring& to)
{
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) return true;
    if (error != ERROR_ACCESS_DENIED) return false;
    const HANDLE probe = CreateFileW(to.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION;
    CloseHandle(probe);
    return true;
}

bool MoveIntoPlace(const std::wstring& from, const std::wstring& to, const std::string& shown)
{
    constexpr int FirstWait = 50;
    constexpr int LongestWait = 1000;
    constexpr int WaitedAtMost = 4000;
    int wait = FirstWait;
    int waited = 0;
    bool said = false;
    ScreenMemory before{};
    DWORD error = 0;
    for (;;) {
        if (Move(from, to)) break;
        error = GetLastError();
        if (!HeldOpen(error, to) || waited >= WaitedAtMost) break;
        if (!said && waited >= WaitSaidAfterMilliseconds) {
            before = Screen;
            ShowWaitFor("Waiting for another program to let go of ", shown);
            said = true;
        }
        WaitMilliseconds(wait);  // hears Ctrl-C
        waited += wait;
        wait = wait * 2 < LongestWait ? wait * 2 : LongestWait;
        error = 0;
    }
    if (said) Screen = before;
    if (error == 0) return true;
    NoteFileAction("replace", shown);  // the file held, not the new one that waits to take its place
    if (HeldOpen(error, to))
        FailFileAction(DosErrorFor(static_cast<int>(error), IoDirection::Writing),
                       "another program holds it open (" + SystemMessage(error) + ")");
    else
        SetIoErrorFromWindowsError(error, IoDirection::Writing);
    return false;
}
