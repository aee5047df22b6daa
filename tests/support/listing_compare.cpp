// The scan and the listing run both ways on one list, and what they leave.
#include "listing_compare.h"

#include <cstdio>
#include <filesystem>
#include <vector>

#include "console/display_writer.h"
#include "installer/program_state.h"
#include "runtime/console.h"
#include "runtime/failure.h"
#include "runtime/interrupts.h"
#include "runtime/textfile.h"

SeenScreen SeeScreen()
{
    return {CellsInOrder(Screen), Screen.Column, Screen.Row, Screen.Attribute, Screen.PendingBells, Screen.Shape};
}

SeenAfterProbe SeeWithProbe()
{
    SeenAfterProbe seen{SeeScreen(), {}};
    IoResult();
    CodedWrite("P" "\x1b" "[u" "\x1b" "[1;5mQ" "\x1b" "[32mR`r3S");
    seen.After = SeeScreen();
    return seen;
}

std::string ScreenDifference(const SeenScreen& expected, const SeenScreen& actual)
{
    char text[160];
    for (std::size_t at = 0; at < expected.Cells.size(); ++at)
        if (expected.Cells[at] != actual.Cells[at]) {
            const int cell = static_cast<int>(at / 2);
            std::snprintf(text, sizeof text, "the %s of column %d, row %d: %d, not %d", at % 2 ? "colours" : "character",
                          cell % ScreenColumns + 1, cell / ScreenColumns + 1, actual.Cells[at], expected.Cells[at]);
            return text;
        }
    if (expected.Column != actual.Column || expected.Row != actual.Row) {
        std::snprintf(text, sizeof text, "the cursor at %d,%d, not %d,%d", actual.Column, actual.Row, expected.Column,
                      expected.Row);
        return text;
    }
    if (!(expected == actual)) {
        std::snprintf(text, sizeof text, "colours %d, bells %d, shape %d; not %d, %d, %d", actual.Attribute,
                      actual.PendingBells, static_cast<int>(actual.Shape), expected.Attribute, expected.PendingBells,
                      static_cast<int>(expected.Shape));
        return text;
    }
    return "";
}

static void SetUpScreen(Start start)
{
    ResetScreen(Screen);
    InitDisplayWriter();
    // A stored cursor and a colour the writer carries, as the banner leaves them.
    CodedWrite("\x1b[s\x1b[1;36m`%   -=-=-=-= banner =-=-=-=-");
    MoveCursor(1, start == Start::BelowTheBanner ? 10 : ScreenRows);
    CodedWrite("  `0Examining 3RDPARTY.DAT file...");
    CodedWriteLn("");
    if (start == Start::BlueAtTheBottom) CodedWrite("`r1");
    MoveCursor(1, start == Start::BelowTheBanner ? 12 : ScreenRows);
    IoResult();
}

ListingOutcome RunListing(LordFolder& lord, const std::string& list, Operation operation, ListReading reading, Start start,
                          void (*around)(bool))
{
    lord.Write("3RDPARTY.DAT", list);
    std::filesystem::remove(lord.Folder.Path / "3RDPARTY.HOL");
    ResetProgramState();
    IoResult();
    State.HostDir = lord.Slash();
    SetUpScreen(start);
    ListingOutcome outcome;
    if (around != nullptr) around(true);
    try {
        outcome.Result = operation == Operation::Scan ? FindModuleEntry(reading) : RemoveModuleEntry(reading);
    } catch (const ProgramStop& stop) {
        outcome.ExitCode = stop.ExitCode;
    }
    if (around != nullptr) around(false);
    BreakRequested = 0;
    TerminationSignal = 0;
    HoldBackNotices(false);
    DiscardFile(State.WorkFile);
    outcome.EntryNumber = State.EntryNumber;
    outcome.ListLine = State.ListLine;
    outcome.Screen = SeeWithProbe();
    outcome.List = lord.Read("3RDPARTY.DAT");
    outcome.TemporaryLeft = lord.Has("3RDPARTY.HOL");
    IoResult();
    return outcome;
}

static const std::vector<std::string> Pieces = {
    "The Forest Den", " number ", "C:\\DOORS\\IGM000001\\START.EXE *", "Zorla's Bistro", "zorla.exe", "x", "z", "Z",
    "\t", "\f", "\b", "\b\b\b", "\r", "\n", "\r\n", "\a", std::string(1, '\0'), "\x01\x7f", "\x1a", "\xb0\xdb\xff\x80",
    "`", "``", "`2", "`0", "`%", "`c", "`C", "`r", "`r4", "`r8", "`r9", "`b", "`B", "`R", "`z", "`\t", ";",
    "\x1b", "\x1b[", "\x1b[0m", "\x1b[1;33m", "\x1b[5;41m", "\x1b[44m", "\x1b[2J", "\x1b[K", "\x1b[s", "\x1b[u",
    "\x1b[3A", "\x1b[10C", "\x1b[12;40H", "\x1b[99;99f", "\x1b[0;1;5m", "\x1bX", "\x1b\x1b[m", "\x1b[\x0e",
    "\x1b[1\r", "\x1b[4", std::string(81, 'W'), std::string(300, 'L'),
};

std::string HostileLine(std::mt19937& random, std::size_t size, bool mayEnd)
{
    std::string line;
    while (line.size() < size) {
        const std::string& piece = Pieces[random() % Pieces.size()];
        if (!mayEnd && (piece == "\x1a" || piece == "Zorla's Bistro")) continue;
        line += piece;
    }
    line.resize(size);
    return line;
}

std::string PlainEntry(std::mt19937& random, int number)
{
    static const char* const colours[] = {"`2", "`%", "`0", "`b", "`!", "`9", "``", ""};
    std::string entry = "C:\\DOORS\\IGM" + std::to_string(number) + "\\START.EXE *\r\n";
    entry += colours[random() % 8];
    entry += "The ";
    entry += colours[random() % 8];
    entry += "Forest Den number " + std::to_string(number) + "\r\n";
    return entry;
}
