// Numbered list lines held back while they only scroll, and drawn through
// the writer before anything else shows: a long listing then costs the
// screen 24 lines, whatever its length.
#include "console/held_back_lines.h"

#include <charconv>
#include <cstring>
#include <string>

#include "console/display_writer.h"
#include "runtime/console.h"
#include "runtime/failure.h"
#include "runtime/screen.h"
#include "runtime/text.h"

namespace {

struct HeldLine {
    std::int32_t Number;
    std::uint8_t Before;  // the colours the line starts in, once known
    bool BeforeKnown;     // always so for the first line held
    std::uint8_t Size;
    char Text[MaxTextLength];
};

HeldLine Held[HeldBackRows];  // a ring from First, Count of them
std::size_t First = 0;
std::size_t Count = 0;
// Lines are held back or went by unseen: the screen in memory lags behind
// the lines shown.
bool Holding = false;
// More lines went by than are held: the rows above the first one held have
// scrolled out of sight, and so has whatever the bottom row held before it.
bool Dropped = false;
// The colours after the last line that went by, as the writer leaves them.
std::uint8_t Colours = 0;

// The colours that a numbered line which only scrolls leaves, from those
// it starts in: its number's colours end in "`2", and its text's colour
// codes follow.
std::uint8_t ColoursAfter(std::string_view text, std::uint8_t colours)
{
    colours = WithForeground(colours, 2);
    for (std::size_t i = text.find('`'); i < text.size(); i = text.find('`', i + 1)) {
        if (++i == text.size()) break;
        const char code = text[i];
        if (code == 'r') {
            if (++i < text.size() && text[i] >= '0' && text[i] <= '8') colours = WithBackground(colours, text[i] - '0');
            continue;
        }
        const int foreground = ForegroundOfCode(code);
        if (foreground >= 0) colours = WithForeground(colours, foreground);
    }
    return colours;
}

// Whether the numbered line of `text` (already cut as the line shows it)
// only scrolls the screen.
bool OnlyScrolls(std::int32_t number, std::string_view text)
{
    char digits[16];
    const auto written = std::to_chars(digits, digits + sizeof digits, number);
    std::size_t glyphs = sizeof "  () " - 1 + static_cast<std::size_t>(written.ptr - digits);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (static_cast<unsigned char>(c) < ' ') return false;
        if (c != '`') {
            ++glyphs;
            continue;
        }
        if (++i == text.size()) return false;  // a code cut off
        const char code = text[i];
        if (code == 'c' || code == 'C') return false;
        if (code == 'r' && ++i == text.size()) return false;
    }
    return glyphs < static_cast<std::size_t>(ScreenColumns);  // else it wraps
}

// What a fresh start of the writer does to lines still held: they are gone,
// unseen.
void ForgetHeldLines()
{
    Holding = Dropped = false;
    First = Count = 0;
    SetHeldOutput({});
    HoldBackNotices(false);
}

void StartHolding()
{
    if (Holding) return;
    Holding = true;
    Colours = CurrentAttribute();
    // Anything the writer shows must wait until these lines are drawn, and
    // so must a ^C or a stop.
    SetHeldOutput({DrawHeldBackLines, ForgetHeldLines});
    HoldBackNotices(true);
}

// Holds a line that starts in `before`, when `known`: the colours a line
// starts in matter only once it is the first held, and are worked out from
// the line before it then (a listing hands over the last lines of each
// window, and all but the first of them are seldom drawn).
void Hold(std::int32_t number, std::string_view text, std::uint8_t before, bool known)
{
    std::size_t slot;
    if (Count < HeldBackRows) {
        slot = (First + Count++) % HeldBackRows;
    } else {
        slot = First;
        First = (First + 1) % HeldBackRows;
        Dropped = true;
        HeldLine& next = Held[First];
        const HeldLine& gone = Held[slot];
        if (!next.BeforeKnown) {
            next.Before = ColoursAfter(std::string_view(gone.Text, gone.Size), gone.Before);
            next.BeforeKnown = true;
        }
    }
    HeldLine& line = Held[slot];
    line.Number = number;
    line.Before = before;
    line.BeforeKnown = known || Count == 1;
    line.Size = static_cast<std::uint8_t>(text.size());
    std::memcpy(line.Text, text.data(), text.size());
}

}  // namespace

bool NextLineCanBeHeldBack()
{
    return PendingIoError() == 0 && (Holding || (CursorColumn() == 1 && CursorRow() == ScreenRows));
}

void ShowNumberedLine(std::int32_t number, std::string_view text, std::source_location where)
{
    text = NumberedLineText(number, text);
    if (NextLineCanBeHeldBack() && OnlyScrolls(number, text)) {
        const std::uint8_t before = Holding ? Colours : CurrentAttribute();
        StartHolding();
        Hold(number, text, before, true);
        Colours = ColoursAfter(text, before);
        return;
    }
    DrawHeldBackLines();
    WriteNumberedLine(number, text, where);
}

void HoldBackLastLines(const ListedLine* lines, std::size_t count, bool earlierPassed)
{
    if (count == 0) return;
    StartHolding();
    if (earlierPassed) {
        // Whatever came before scrolls out of sight with the first line; it
        // starts in the background that held throughout the run.
        const std::uint8_t colours = ColoursAfter(NumberedLineText(lines[0].Number, lines[0].Text), Colours);
        First = Count = 0;
        Dropped = true;
        Colours = colours;
        ++lines;
        --count;
    }
    // A line held here has no code that sets the background (such a line
    // is drawn as it comes): the colours after the last one follow from its
    // own codes and the background before it, whatever lies between.
    std::string_view text;
    for (std::size_t i = 0; i < count; ++i) {
        text = NumberedLineText(lines[i].Number, lines[i].Text);
        Hold(lines[i].Number, text, Colours, i == 0);
    }
    if (count > 0) Colours = ColoursAfter(text, Colours);
}

void DrawHeldBackLines()
{
    if (!Holding) return;
    const std::size_t first = First;
    const std::size_t count = Count;
    const bool dropped = Dropped;
    Holding = Dropped = false;
    First = Count = 0;
    SetHeldOutput({});  // the lines below go through the writer as any others
    // Drawn one by one, the lines came before the failure: the console
    // takes them, and the failure waits for its check.
    std::string reason = PendingIoReason();
    const int code = IoResult();
    if (count > 0) {
        SetAttribute(Held[first].Before);
        // The bottom row as the last line that went by unseen left it: blank
        // in the colours the first line held starts in.
        if (dropped) ClearToLineEnd();
        for (std::size_t i = 0; i < count; ++i) {
            const HeldLine& line = Held[(first + i) % HeldBackRows];
            WriteNumberedLine(line.Number, std::string_view(line.Text, line.Size));
        }
    }
    HoldBackNotices(false);
    if (code != 0) SetIoErrorBecause(code, std::move(reason));
}

void CheckListing(std::source_location where)
{
    if (PendingIoError() == 0 && !BreakOrSignalWaiting()) return;
    DrawHeldBackLines();
    NoticeBreakAndSignals();
    CheckIo(where);
}
