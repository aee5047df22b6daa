// The system clock on POSIX: local time, and sleeps to a deadline that
// notice signals on the way.
#include "runtime/system_clock.h"

#include <cerrno>
#include <ctime>

#include "runtime/failure.h"
#include "runtime/terminal.h"

DateReading SystemDate()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_wday};
}

std::int64_t SystemNanosecondsOfDay()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    return ((local.tm_hour * 60LL + local.tm_min) * 60 + local.tm_sec) * 1'000'000'000 + now.tv_nsec;
}

// Sleeps on the real clock until `deadline`, noticing signals on the way.
static void SleepUntil(clockid_t clock, std::int64_t deadline)
{
    timespec until{static_cast<time_t>(deadline / 1'000'000'000), static_cast<long>(deadline % 1'000'000'000)};
    while (clock_nanosleep(clock, TIMER_ABSTIME, &until, nullptr) == EINTR) {
        NoticeBreakAndSignals();
        TerminalAfterInterruption();
    }
}

static std::int64_t Now(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void SystemSleepTicks(std::int32_t ticks)
{
    // The ticks of the wall clock: a pause ends on the hundredth, as DOS's did.
    SleepUntil(CLOCK_REALTIME, (Now(CLOCK_REALTIME) / NanosecondsPerTick + ticks) * NanosecondsPerTick);
}

void SystemSleepMilliseconds(int milliseconds)
{
    SleepUntil(CLOCK_MONOTONIC, Now(CLOCK_MONOTONIC) + milliseconds * 1'000'000LL);
}
