// Install's scan and Uninstall's listing run both ways on the same list in a
// temporary LORD folder, in bulk and line by line, with what each leaves to
// be compared: every cell, the cursor, the colours, the writer's carried
// state, the result and the files.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <string>

#include "hostfiles/module_list.h"
#include "lord_folder.h"
#include "runtime/screen.h"

// What can be seen of the screen and of the writer.
struct SeenScreen {
    std::array<std::uint8_t, ScreenBytes> Cells;
    int Column;
    int Row;
    std::uint8_t Attribute;
    int PendingBells;
    CursorShape Shape;

    bool operator==(const SeenScreen&) const = default;
};

SeenScreen SeeScreen();

// The screen, then the screen after a probe that shows what the writer
// carries from one text to the next (an open sequence, the stored cursor,
// the current colour).
struct SeenAfterProbe {
    SeenScreen Before;
    SeenScreen After;
    bool operator==(const SeenAfterProbe&) const = default;
};
SeenAfterProbe SeeWithProbe();

// Where two screens first differ, for a failure message; empty when they do not.
std::string ScreenDifference(const SeenScreen& expected, const SeenScreen& actual);

// How the screen stands when the operation starts.
enum class Start { BelowTheBanner, AtTheBottom, BlueAtTheBottom };

struct ListingOutcome {
    bool Result = false;
    int ExitCode = -1;  // of the stop, -1 when the operation returned
    std::int16_t EntryNumber = 0;
    std::string ListLine;
    SeenAfterProbe Screen;
    std::string List;          // 3RDPARTY.DAT afterwards
    bool TemporaryLeft = false;  // 3RDPARTY.HOL afterwards
};

enum class Operation { Scan, Listing };

// Runs `operation` read `reading` on `list`, written afresh into `lord`,
// the screen set up as `start` says, from a fresh program state. A stop is
// caught and its code kept. `around` is called with true just before the
// operation and with false just after it, for a fault of a test's own.
ListingOutcome RunListing(LordFolder& lord, const std::string& list, Operation operation, ListReading reading, Start start,
                          void (*around)(bool) = nullptr);

// Pieces of hostile lines: plain text, everything the writer acts on, codes
// cut off anywhere, control and high bytes; with `mayEnd`, also what ends
// a scan or the list (the add-on's name, Ctrl-Z).
std::string HostileLine(std::mt19937& random, std::size_t size, bool mayEnd = true);
// A plain entry of a generated list: its command line and menu text, CR LF.
std::string PlainEntry(std::mt19937& random, int number);
