// What each platform gives the clock: the local date and time of day, and
// sleeps that cost no processor time and notice Ctrl-Break and signals.
#pragma once

#include <cstdint>

#include "runtime/clock.h"

constexpr std::int64_t NanosecondsPerTick = 10'000'000;  // one hundredth of a second
constexpr std::int64_t NanosecondsPerDay = 86'400LL * 1'000'000'000;

DateReading SystemDate();
std::int64_t SystemNanosecondsOfDay();
// Sleeps until the clock of hundredths has ticked `ticks` times.
void SystemSleepTicks(std::int32_t ticks);
void SystemSleepMilliseconds(int milliseconds);
