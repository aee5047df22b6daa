// The time of day and sleeping waits, on the system clock or on the
// scripted session's clock, which only moves when the program waits.
#include "runtime/clock.h"

#include <cerrno>
#include <ctime>

#include "runtime/console.h"
#include "runtime/failure.h"
#include "runtime/host.h"
#include "runtime/terminal.h"

constexpr std::int64_t NanosecondsPerTick = 10'000'000;
constexpr std::int64_t NanosecondsPerDay = 86'400LL * 1'000'000'000;

static std::int64_t RealNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

DateReading ReadDate()
{
    if (ScriptedSession* session = CurrentScriptedSession())
        return {session->Year, session->Month, session->Day, session->Weekday};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_wday};
}

TimeReading ReadTime()
{
    std::int64_t nanosecondsOfDay;
    if (ScriptedSession* session = CurrentScriptedSession()) {
        nanosecondsOfDay = session->ClockNanoseconds;
    } else {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        std::tm local{};
        localtime_r(&now.tv_sec, &local);
        nanosecondsOfDay = ((local.tm_hour * 60LL + local.tm_min) * 60 + local.tm_sec) * 1'000'000'000 + now.tv_nsec;
    }
    const std::int64_t hundredths = nanosecondsOfDay / NanosecondsPerTick;
    return {static_cast<int>(hundredths / 360000), static_cast<int>(hundredths / 6000 % 60),
            static_cast<int>(hundredths / 100 % 60), static_cast<int>(hundredths % 100)};
}

static void AdvanceScriptedClock(ScriptedSession& session, std::int64_t nanoseconds)
{
    session.ClockNanoseconds = (session.ClockNanoseconds + nanoseconds) % NanosecondsPerDay;
    session.SleptNanoseconds += nanoseconds;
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

void SleepTicks(std::int32_t ticks)
{
    if (ticks < 1) ticks = 1;
    NoticeBreakAndSignals();
    PresentScreen();
    if (ScriptedSession* session = CurrentScriptedSession()) {
        const std::int64_t intoTick = session->ClockNanoseconds % NanosecondsPerTick;
        AdvanceScriptedClock(*session, ticks * NanosecondsPerTick - intoTick);
        return;
    }
    const std::int64_t now = RealNanoseconds();
    SleepUntil(CLOCK_REALTIME, (now / NanosecondsPerTick + ticks) * NanosecondsPerTick);
}

void WaitMilliseconds(int milliseconds)
{
    if (milliseconds <= 0) return;
    NoticeBreakAndSignals();
    PresentScreen();
    if (ScriptedSession* session = CurrentScriptedSession()) {
        AdvanceScriptedClock(*session, milliseconds * 1'000'000LL);
        return;
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    SleepUntil(CLOCK_MONOTONIC, static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec + milliseconds * 1'000'000LL);
}
