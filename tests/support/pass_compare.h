// The wider passes over a window of the add-on list held to the byte rule,
// for the tests of the pass and of the scan and the listing that use it.
#pragma once

#include <string>
#include <string_view>

#include "hostfiles/list_window.h"

// Every wider pass that this processor has finds in `window` what the byte
// rule finds: where the plain lines end, their line feeds and their count.
// Empty when so; else what differs first.
std::string WiderPassesDifferFromTheByteRule(std::string_view window, PlainFor use);

// The same for each window that the scan or the listing of `list` would
// look at, if it took the plain lines of each and the next line by itself:
// from the list's start, and from the start of the line after the plain
// ones of the window before, a read window's length each.
std::string WiderPassesDifferOnTheWindowsOf(std::string_view list, PlainFor use);
