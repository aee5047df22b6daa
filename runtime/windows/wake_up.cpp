// The wake-up event shared by the console's key wait and the pauses (the
// waits for a folder's lock among them).
#include "runtime/windows/wake_up.h"

#include "runtime/failure.h"

HANDLE WakeUpEvent()
{
    static const HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    return event;
}

bool WaitOrNotice(HANDLE handle, DWORD milliseconds)
{
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        DWORD left = milliseconds;
        if (milliseconds != INFINITE) {
            const ULONGLONG gone = GetTickCount64() - start;
            left = gone >= milliseconds ? 0 : static_cast<DWORD>(milliseconds - gone);
        }
        const HANDLE waits[2] = {handle, WakeUpEvent()};
        const DWORD result = WaitForMultipleObjects(2, waits, FALSE, left);
        if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED_0) return true;
        if (result != WAIT_OBJECT_0 + 1) return false;  // the time is up
        NoticeBreakAndSignals();
    }
}
