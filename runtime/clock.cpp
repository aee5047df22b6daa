// The time of day and sleeping waits, on the system clock or on the
// scripted session's clock, which only moves when the program waits.
#include "runtime/clock.h"

#include "runtime/console.h"
#include "runtime/failure.h"
#include "runtime/host.h"
#include "runtime/system_clock.h"
#include "runtime/terminal.h"


DateReading ReadDate()
{
    if (ScriptedSession* session = CurrentScriptedSession())
        return {session->Year, session->Month, session->Day, session->Weekday};
    return SystemDate();
}

TimeReading ReadTime()
{
    std::int64_t nanosecondsOfDay;
    if (ScriptedSession* session = CurrentScriptedSession()) {
        nanosecondsOfDay = session->ClockNanoseconds;
    } else {
        nanosecondsOfDay = SystemNanosecondsOfDay();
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
    SystemSleepTicks(ticks);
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
    SystemSleepMilliseconds(milliseconds);
}
