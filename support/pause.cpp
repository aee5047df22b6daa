// The hundredths clock and the pause that waits on it.
#include "support/pause.h"

#include "runtime/clock.h"
#include "runtime/console.h"
#include "runtime/failure.h"
#include "runtime/host.h"

std::int32_t ClockHundredths()
{
    const TimeReading time = ReadTime();
    return time.Hour * 360000 + time.Minute * 6000 + time.Second * 100 + time.Hundredths;
}

void PauseHundredths(std::int32_t n)
{
    if (n <= 0) return;
    // The pauses are there for a reader of the screen: a command run from a
    // script has none, and a signal is heard all the same.
    if (RunningHeadless()) {
        NoticeBreakAndSignals();
        return;
    }
    // The pause runs from the moment the screen shows what came before it:
    // the frame goes out before the clock is first read (which at start-up
    // loads the time zone).
    PresentScreen();
    const std::int32_t start = ClockHundredths();
    const std::int32_t target = start + n;
    for (;;) {
        std::int32_t now = ClockHundredths();
        // A reading below the start means midnight has passed: the target
        // lies on the same scale only with a day added.
        if (now < start) now += HundredthsPerDay;
        if (now > target) return;
        SleepTicks(target - now + 1);
    }
}
