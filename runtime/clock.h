// The date and time of day, and sleeping waits.
#pragma once

#include <cstdint>

struct DateReading {
    int Year;     // four digits
    int Month;    // 1 to 12
    int Day;      // 1 to 31
    int Weekday;  // 0 Sunday to 6 Saturday
};

struct TimeReading {
    int Hour;        // 0 to 23
    int Minute;
    int Second;
    int Hundredths;
};

DateReading ReadDate();
TimeReading ReadTime();

// Sleeps until the clock of hundredths has ticked `ticks` times (at least
// one): a pause costs no processor time.
void SleepTicks(std::int32_t ticks);

void WaitMilliseconds(int milliseconds);
