// Numbered list lines that only scroll the screen, held back from it while a
// long list is read: of a run of them only the last 24 can still be seen, so
// only those are kept, and they are drawn through the writer before anything
// else can show. They stand above the writer, which they draw through: it
// learns only that something is held (SetHeldOutput), and forgets it when
// it starts afresh (InitDisplayWriter).
#pragma once

#include <cstddef>
#include <cstdint>
#include <source_location>
#include <string_view>

// A numbered line as the lists show it.
struct ListedLine {
    std::int32_t Number;
    std::string_view Text;
};

// The rows above the bottom one: no more held-back lines can be seen at once.
constexpr std::size_t HeldBackRows = 24;

// Shows a numbered line as WriteNumberedLine does, but holds it back when it
// only scrolls: it starts at column 1 of row 25, holds glyphs and colour
// codes alone (no control character, no clear code, no code cut off at its
// end) and, with its number, fewer than 80 glyphs.
void ShowNumberedLine(std::int32_t number, std::string_view text,
                      std::source_location where = std::source_location::current());

// Whether a line that only scrolls, shown next, would be held back.
bool NextLineCanBeHeldBack();

// The last lines of a run that a reader took in bulk, oldest first, each of
// which only scrolls, and NextLineCanBeHeldBack when the run began. With
// `earlierPassed` the run had more lines before these, never handed over:
// `count` is then HeldBackRows + 1, and the first line gives only the
// colours it leaves, for it scrolls out of sight with the others.
void HoldBackLastLines(const ListedLine* lines, std::size_t count, bool earlierPassed);

// Draws the lines held back through the writer, as they would have been
// drawn one by one; a failure that became pending after them stays pending.
void DrawHeldBackLines();

// The check between the lines of a listing: with a failure pending or a
// break or signal waiting, the lines held back are drawn first, so that the
// runtime error or "^C" follows them as it would have followed them drawn
// one by one; then the stop.
void CheckListing(std::source_location where = std::source_location::current());
