// Small text routines: numbers and dates as text, padding, colour code
// removal, case.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/text.h"

Text NumberText(std::int32_t n);
Text TwoDigitText(std::uint16_t n);
Text DateStamp();  // MM/DD/YYYY
Text TimeStamp();  // HH:MM:SS on the 24-hour clock
void PadToWidth(Text& s, std::int32_t width);
Text StripColourCodes(const Text& s);
// The same into `result`, whose storage is kept from call to call.
void StripColourCodesInto(const Text& s, Text& result);
Text UpperText(const Text& s);
// One key or character upper-cased the same way: only a to z change.
char UpperKey(char c);
Text LowerText(const Text& s);
Text CapitaliseWords(const Text& s);
// True when UpperText(s) contains `upperText` (given in capitals), without
// making the upper-cased copy.
bool UpperTextContains(std::string_view s, std::string_view upperText);
