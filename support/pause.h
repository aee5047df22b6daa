// The clock in hundredths of a second since midnight and the pause measured
// with it.
#pragma once

#include <cstdint>

constexpr std::int32_t HundredthsPerDay = 8'640'000;

std::int32_t ClockHundredths();
// Returns with the first clock reading past start + n; it sleeps meanwhile,
// and the keyboard is not read.
void PauseHundredths(std::int32_t n);
