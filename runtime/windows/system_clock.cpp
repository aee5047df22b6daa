// The system clock on Windows: local time from GetLocalTime, and pauses that
// sleep on a waitable timer for their length (so that midnight does not
// matter), ended early only by Ctrl-Break or the closing of the window.
#include "runtime/system_clock.h"

#include <windows.h>

#include "runtime/failure.h"
#include "runtime/terminal.h"
#include "runtime/windows/wake_up.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

DateReading SystemDate()
{
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return {now.wYear, now.wMonth, now.wDay, now.wDayOfWeek};
}

std::int64_t SystemNanosecondsOfDay()
{
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return (((now.wHour * 60LL + now.wMinute) * 60 + now.wSecond) * 1000 + now.wMilliseconds) * 1'000'000;
}

static std::int64_t MonotonicNanoseconds()
{
    static LARGE_INTEGER frequency{};
    if (frequency.QuadPart == 0) QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER count{};
    QueryPerformanceCounter(&count);
    const std::int64_t seconds = count.QuadPart / frequency.QuadPart;
    const std::int64_t rest = count.QuadPart % frequency.QuadPart;
    return seconds * 1'000'000'000 + rest * 1'000'000'000 / frequency.QuadPart;
}

// A high-resolution timer where the system has one; otherwise an ordinary
// timer with the system's timer resolution raised to a millisecond meanwhile.
static HANDLE PauseTimer(bool& raisedResolution)
{
    static HANDLE timer = nullptr;
    static bool highResolution = false;
    if (timer == nullptr) {
        timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
        highResolution = timer != nullptr;
        if (timer == nullptr) timer = CreateWaitableTimerW(nullptr, FALSE, nullptr);
    }
    raisedResolution = !highResolution && timeBeginPeriod(1) == TIMERR_NOERROR;
    return timer;
}

static void SleepFor(std::int64_t nanoseconds)
{
    bool raisedResolution = false;
    const HANDLE timer = PauseTimer(raisedResolution);
    const std::int64_t deadline = MonotonicNanoseconds() + nanoseconds;
    try {
        for (;;) {
            const std::int64_t left = deadline - MonotonicNanoseconds();
            if (left <= 0) break;
            if (timer == nullptr) {
                Sleep(static_cast<DWORD>((left + 999'999) / 1'000'000));
                continue;
            }
            LARGE_INTEGER due{};
            due.QuadPart = -((left + 99) / 100);  // relative, in units of 100 ns
            if (!SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) {
                Sleep(static_cast<DWORD>((left + 999'999) / 1'000'000));
                continue;
            }
            const HANDLE waits[2] = {timer, WakeUpEvent()};
            if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
                CancelWaitableTimer(timer);
                NoticeBreakAndSignals();
                TerminalAfterInterruption();
            }
        }
    } catch (...) {
        if (raisedResolution) timeEndPeriod(1);
        throw;
    }
    if (raisedResolution) timeEndPeriod(1);
}

void SystemSleepTicks(std::int32_t ticks)
{
    // The ticks of the clock: a pause ends on the hundredth, as DOS's did,
    // but is measured as a length, so that it crosses midnight unchanged.
    const std::int64_t intoTick = SystemNanosecondsOfDay() % NanosecondsPerTick;
    SleepFor(ticks * NanosecondsPerTick - intoTick);
}

void SystemSleepMilliseconds(int milliseconds) { SleepFor(milliseconds * 1'000'000LL); }
