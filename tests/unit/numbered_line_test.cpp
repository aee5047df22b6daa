// The numbered line's shortcut against the walk of the same line built as a
// text: on hostile lists, the whole screen and the colours after every line
// must be the same, and so must everything the writer carries to the next.
#include "console/display_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "runtime/console.h"
#include "runtime/failure.h"
#include "runtime/screen.h"
#include "listing_compare.h"

namespace {

using Seen = SeenScreen;

struct Line {
    std::int32_t Number;
    std::string Text;
};

using Writer = void (*)(std::int32_t, std::string_view, std::source_location);

// The screen after each line, from a fresh start, the list written line after
// line as the listings do. A trailing probe after each line shows what the
// writer carried over: a sequence left open, the stored cursor, the colour.
std::vector<Seen> ScreensAfterEachLine(const std::vector<Line>& lines, Writer write, bool probe)
{
    IoResult();
    ResetScreen(Screen);
    InitDisplayWriter();
    std::vector<Seen> screens;
    for (const Line& line : lines) {
        write(line.Number, line.Text, std::source_location::current());
        screens.push_back(SeeScreen());
        if (probe) {
            CodedWrite("P" "\x1b" "[u" "\x1b" "[1;5mQ" "\x1b" "[32mR");
            screens.push_back(SeeScreen());
        }
    }
    return screens;
}

// Where two runs part, for the message: the first line whose screen differs.
std::string FirstDifference(const std::vector<Line>& lines, const std::vector<Seen>& walked,
                            const std::vector<Seen>& fast, bool probe)
{
    const std::size_t step = probe ? 2 : 1;
    for (std::size_t i = 0; i < walked.size() && i < fast.size(); ++i)
        if (!(walked[i] == fast[i])) {
            const Line& line = lines[i / step];
            std::string shown;
            for (unsigned char c : line.Text.substr(0, 60)) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02x", c);
                shown += c >= 32 && c < 127 ? std::string(1, static_cast<char>(c)) : std::string(hex);
            }
            return "after line " + std::to_string(i / step) + (i % step ? " and its probe" : "") + " (" +
                   std::to_string(line.Number) + ", " + std::to_string(line.Text.size()) + " characters: " + shown + ")";
        }
    return walked.size() == fast.size() ? "" : "a different count of screens";
}

void ExpectSameScreens(const std::vector<Line>& lines)
{
    for (bool probe : {false, true}) {
        const std::vector<Seen> walked = ScreensAfterEachLine(lines, WriteNumberedLineWalked, probe);
        const std::vector<Seen> fast = ScreensAfterEachLine(lines, WriteNumberedLine, probe);
        EXPECT_EQ(FirstDifference(lines, walked, fast, probe), "") << (probe ? "with probes" : "without probes");
    }
}

// Pieces a hostile list is made of: plain text, cursor movers the console
// itself acts on, and everything the walk acts on, cut-off codes included.
const std::vector<std::string> Pieces = {
    "The Forest Den", " number ", "C:\\DOORS\\IGM000001\\START.EXE *", "Zorla's Bistro", "x",
    "\t", "\f", "\b", "\b\b\b", "\r", "\n", "\r\n", "\a", std::string(1, '\0'), "\x01\x7f", "\xb0\xdb\xff\x80",
    "`", "``", "`2", "`0", "`%", "`c", "`C", "`r", "`r4", "`r8", "`r9", "`b", "`B", "`R", "`z", "`\t",
    "\x1b", "\x1b[", "\x1b[0m", "\x1b[1;33m", "\x1b[5;41m", "\x1b[2J", "\x1b[K", "\x1b[s", "\x1b[u",
    "\x1b[3A", "\x1b[10C", "\x1b[12;40H", "\x1b[99;99f", "\x1b[0;1;5m", "\x1bX", "\x1b\x1b[m", "\x1b[\x0e",
    "\x1b[1\r", "\x1b[4", std::string(81, 'W'), std::string(300, 'L'),
};

std::string HostileLine(std::mt19937& random, std::size_t size)
{
    std::string line;
    while (line.size() < size) line += Pieces[random() % Pieces.size()];
    line.resize(size);  // cuts codes and sequences anywhere, at the end too
    return line;
}

// Colour codes, clears and cursor movers without a form feed, tab or escape.
std::string CodedLine(std::mt19937& random, std::size_t size)
{
    std::string line;
    while (line.size() < size) {
        const std::string& piece = Pieces[random() % Pieces.size()];
        if (piece.find_first_of("\t\f\x1b") == std::string::npos) line += piece;
    }
    line.resize(size);
    return line;
}

std::string PlainLine(std::mt19937& random, std::size_t size)
{
    std::string line;
    while (line.size() < size) line += static_cast<char>(' ' + random() % 95);
    if (random() % 4 == 0 && size > 0) line[random() % size] = "\b\r\n\a\x01\xff"[random() % 6];
    line.erase(std::remove(line.begin(), line.end(), '`'), line.end());
    return line;
}

TEST(NumberedLine, ShortcutDrawsTheSameScreenAsTheWalkOnHostileLists)
{
    std::mt19937 random(1986);
    const std::size_t sizes[] = {0, 1, 2, 60, 67, 68, 69, 79, 80, 81, 159, 160, 243, 244, 245, 255, 256, 600};
    std::vector<Line> lines;
    std::int32_t number = 0;
    for (int round = 0; round < 40; ++round)
        for (std::size_t size : sizes) {
            // Plain lines take the shortcut; hostile ones between them leave
            // the colours, an open sequence and the stored cursor behind.
            lines.push_back({++number, PlainLine(random, size)});
            lines.push_back({++number, HostileLine(random, size)});
            lines.push_back({++number, CodedLine(random, size)});
            lines.push_back({++number, PlainLine(random, random() % 90)});
        }
    // Numbers as the 16-bit count shows them, of every width the line's cut depends on.
    for (std::int32_t shown : {1, 9, 10, 99, 100, 9999, 32767, -32768, -1, -31629})
        for (std::size_t size : sizes) lines.push_back({shown, PlainLine(random, size)});
    ExpectSameScreens(lines);
}

TEST(NumberedLine, ShortcutDrawsTheSameScreenAsTheWalkOnCasesPickedByHand)
{
    const std::vector<Line> lines = {
        {1, "`4red"},           {2, "after red: the line's own colours again"},
        {3, "\x1b[1;33"},       {4, "m: not the end of the sequence left open"},
        {5, "\x1b[5;44m"},      {6, "background kept into the next line"},
        {7, "`r1"},             {8, "plain after a background code"},
        {9, "x`c"},             {10, "after a clear"},
        {11, "\x1b[s\x1b[5;5H"}, {12, "after a move"},
        {13, "`"},              {14, "after a lone backquote"},
        {15, "\x1b"},           {16, "[32m after a lone escape"},
        {17, "\f"},             {18, "\r\r\n\n\b\a"},
        {19, std::string(255, 'M')}, {19, "`2The `%Forest Den `2number 1"}, {20, "`r"}, {20, "`r`4x"}, {20, "``c"}, {20, std::string(244, 'N') + "`2"}, {21, std::string(243, 'O') + "`2"},
        {22, std::string(244, 'T') + "\t"}, {23, std::string(300, 'E') + "\x1b"},
    };
    ExpectSameScreens(lines);
}

// With an I/O error pending the console takes nothing; the caller's check
// then stops the program, its message at the same place on either path.
TEST(NumberedLine, PendingErrorStopsBothPathsAlike)
{
    const std::source_location here = std::source_location::current();
    std::vector<Seen> screens;
    for (Writer write : {static_cast<Writer>(WriteNumberedLineWalked), static_cast<Writer>(WriteNumberedLine)}) {
        IoResult();
        ResetScreen(Screen);
        InitDisplayWriter();
        SetIoError(5);
        int exitCode = -1;
        try {
            write(7, "plain", here);
        } catch (const ProgramStop& stop) {
            exitCode = stop.ExitCode;
        }
        EXPECT_EQ(exitCode, 5);
        EXPECT_EQ(PendingIoError(), 0);
        screens.push_back(SeeScreen());
    }
    EXPECT_TRUE(screens[0] == screens[1]);
    EXPECT_EQ(CellCharacter(Screen, 1, 1), 'R');  // the message, not the line
}

}  // namespace
