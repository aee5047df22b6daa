// Numbered lines held back while they only scroll, against the same lines
// drawn one by one: at every point where the screen can be seen (anything
// else shown, a failure's message, a ^C, a stop by a signal) every cell,
// the cursor, the colours and what the writer carries must be the same.
#include "console/held_back_lines.h"

#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <string>
#include <vector>

#include "console/display_writer.h"
#include "listing_compare.h"
#include "runtime/console.h"
#include "runtime/failure.h"
#include "runtime/interrupts.h"

namespace {

enum class Point { Nothing, OtherOutput, Frame, Failure, Break, Signal };

struct Step {
    std::int32_t Number;
    std::string Text;
    Point After;
    // For the bulk path: this line and the ones before it since the last
    // point are a run handed over at once, as a reader in bulk hands it.
    bool InRun;
};

// A place for the checks, the same in both runs: the message names it.
const std::source_location CheckPlace = std::source_location::current();

// Brings about `point` on the screen as the listing meets it; gives what
// then can be seen.
SeenAfterProbe Meet(Point point)
{
    try {
        switch (point) {
        case Point::Nothing: break;
        case Point::OtherOutput: CodedWriteLn("  `4** `%GOT IT!  Found what to delete... `4**"); break;
        case Point::Frame: DrawHeldBackLines(); break;
        case Point::Failure:
            SetIoErrorBecause(101, "cannot write 3RDPARTY.HOL: the disk is full");
            CheckListing(CheckPlace);
            break;
        case Point::Break:
            BreakRequested = 1;
            CheckListing(CheckPlace);
            break;
        case Point::Signal:
            TerminationSignal = SIGTERM;
            CheckListing(CheckPlace);
            break;
        }
    } catch (const ProgramStop&) {
    }
    BreakRequested = 0;
    TerminationSignal = 0;
    IoResult();
    if (point == Point::Nothing) return {};
    DrawHeldBackLines();  // the probe shows what the writer carries; the lines come first
    return SeeWithProbe();
}

std::vector<SeenAfterProbe> SeenOneByOne(const std::vector<Step>& steps)
{
    ResetScreen(Screen);
    InitDisplayWriter();
    IoResult();
    std::vector<SeenAfterProbe> seen;
    for (const Step& step : steps) {
        WriteNumberedLine(step.Number, step.Text, CheckPlace);
        if (step.After != Point::Nothing) seen.push_back(Meet(step.After));
    }
    return seen;
}

// The bulk reader's way: a run goes over at once, the last HeldBackRows + 1
// of it, once the screen can hold lines back; before that one by one.
void HandOverRun(std::vector<ListedLine>& run)
{
    std::size_t first = 0;
    while (first < run.size() && !NextLineCanBeHeldBack()) {
        ShowNumberedLine(run[first].Number, run[first].Text, CheckPlace);
        ++first;
    }
    const std::size_t count = std::min(run.size() - first, HeldBackRows + 1);
    HoldBackLastLines(run.data() + run.size() - count, count, run.size() - first > count);
    run.clear();
}

std::vector<SeenAfterProbe> SeenHeldBack(const std::vector<Step>& steps)
{
    ResetScreen(Screen);
    InitDisplayWriter();
    IoResult();
    std::vector<SeenAfterProbe> seen;
    std::vector<ListedLine> run;
    for (const Step& step : steps) {
        if (step.InRun) {
            run.push_back({step.Number, step.Text});
        } else {
            HandOverRun(run);
            ShowNumberedLine(step.Number, step.Text, CheckPlace);
        }
        if (step.After != Point::Nothing) {
            HandOverRun(run);
            seen.push_back(Meet(step.After));
        }
    }
    HandOverRun(run);
    seen.push_back(Meet(Point::Frame));
    return seen;
}

void ExpectSameAtEveryPoint(std::vector<Step> steps)
{
    steps.push_back({0, "", Point::Frame, false});
    const std::vector<SeenAfterProbe> oneByOne = SeenOneByOne(steps);
    const std::vector<SeenAfterProbe> heldBack = SeenHeldBack(steps);
    ASSERT_EQ(oneByOne.size() + 1, heldBack.size());
    for (std::size_t i = 0; i < oneByOne.size(); ++i) {
        EXPECT_EQ(ScreenDifference(oneByOne[i].Before, heldBack[i].Before), "") << "at point " << i;
        EXPECT_EQ(ScreenDifference(oneByOne[i].After, heldBack[i].After), "") << "at point " << i << ", after the probe";
        if (!(oneByOne[i] == heldBack[i])) return;  // one place is enough to look at
    }
}

// A menu text of the kind the bulk reader takes: at most 68 characters,
// glyphs and foreground codes only.
std::string PlainText(std::mt19937& random)
{
    static const char* const parts[] = {"`2", "`%", "`0", "`b", "`!", "`@", "`9", "``", "`z", "The ", "Forest ",
                                        "Den ", "\xb0\xdb", "\x7f", "number ", "42 "};
    std::string text;
    const std::size_t size = random() % 69;
    while (text.size() < size) text += parts[random() % std::size(parts)];
    text.resize(size);
    while (!text.empty() && text.back() == '`') text.pop_back();  // no code cut off
    return text;
}

TEST(HeldBackLines, LinesHeldBackShowAsDrawnOneByOneAtEveryPoint)
{
    std::mt19937 random(2024);
    const Point points[] = {Point::OtherOutput, Point::Frame, Point::Failure, Point::Break, Point::Signal};
    for (int round = 0; round < 30; ++round) {
        std::vector<Step> steps;
        std::int32_t number = round % 3 == 0 ? 32760 : 1;
        for (int stretch = 0; stretch < 12; ++stretch) {
            // Runs shorter and longer than the rows that can be seen.
            const int lines = static_cast<int>(random() % 60);
            for (int i = 0; i < lines; ++i) {
                number = static_cast<std::int16_t>(number + 1);
                const bool hostile = random() % 7 == 0;
                std::string text = hostile ? HostileLine(random, random() % 300) : PlainText(random);
                steps.push_back({number, std::move(text), Point::Nothing, !hostile && random() % 2 == 0});
            }
            if (!steps.empty()) steps.back().After = points[random() % std::size(points)];
        }
        ExpectSameAtEveryPoint(steps);
    }
}

TEST(HeldBackLines, CasesPickedByHand)
{
    const std::vector<Step> steps = {
        // A background set by one line holds for the blank rows that follow.
        {1, "`r1`2blue from here", Point::Nothing, false},
        {2, "plain on blue", Point::Nothing, false},
        {3, "`bblinking", Point::Frame, false},
        // Exactly as many lines as rows can be seen, one more, one fewer.
        {4, "a", Point::Nothing, true}, {5, "b", Point::Nothing, true}, {6, "c", Point::Nothing, true},
        {7, "d", Point::Nothing, true}, {8, "e", Point::Nothing, true}, {9, "f", Point::Nothing, true},
        {10, "g", Point::Nothing, true}, {11, "h", Point::Nothing, true}, {12, "i", Point::Nothing, true},
        {13, "j", Point::Nothing, true}, {14, "k", Point::Nothing, true}, {15, "l", Point::Nothing, true},
        {16, "m", Point::Nothing, true}, {17, "n", Point::Nothing, true}, {18, "o", Point::Nothing, true},
        {19, "p", Point::Nothing, true}, {20, "q", Point::Nothing, true}, {21, "r", Point::Nothing, true},
        {22, "s", Point::Nothing, true}, {23, "t", Point::Nothing, true}, {24, "u", Point::Nothing, true},
        {25, "v", Point::Nothing, true}, {26, "w", Point::Nothing, true}, {27, "x", Point::Failure, true},
        // Lines that may not be held: a clear, a wrap, a code cut off, a control.
        {28, "before a clear", Point::Nothing, false}, {29, "x`c", Point::Nothing, false},
        {30, std::string(69, 'W'), Point::Nothing, false}, {31, "cut `", Point::Nothing, false},
        {32, "`r", Point::Nothing, false}, {33, "a\ttab", Point::Break, false},
        {-32768, "`%the widest number", Point::Nothing, false}, {-32767, std::string(68, 'N'), Point::Signal, false},
        {100, "", Point::OtherOutput, false},
    };
    ExpectSameAtEveryPoint(steps);
}

// With a failure pending the console takes nothing: the line is neither
// drawn nor held, and the check stops the program with its message where
// the writer's own check puts it.
TEST(HeldBackLines, PendingFailureStopsAsTheWriterDoes)
{
    std::vector<SeenScreen> seen;
    for (bool heldBack : {false, true}) {
        ResetScreen(Screen);
        InitDisplayWriter();
        IoResult();
        for (std::int32_t number = 1; number <= 30; ++number) ShowNumberedLine(number, "`2plain", CheckPlace);
        if (!heldBack) DrawHeldBackLines();
        SetIoError(101);
        int exitCode = -1;
        try {
            if (heldBack) ShowNumberedLine(31, "`2plain", CheckPlace);
            else WriteNumberedLine(31, "`2plain", CheckPlace);
        } catch (const ProgramStop& stop) {
            exitCode = stop.ExitCode;
        }
        EXPECT_EQ(exitCode, 101) << (heldBack ? "held back" : "drawn");
        IoResult();
        seen.push_back(SeeScreen());
    }
    EXPECT_EQ(ScreenDifference(seen[0], seen[1]), "");
}

// The writer started afresh forgets lines still held: none of them shows
// before the next text, and a break is noticed at the next write, as after
// a start with nothing held.
TEST(HeldBackLines, FreshStartForgetsWhatIsHeld)
{
    std::vector<SeenScreen> seen;
    for (bool held : {false, true}) {
        ResetScreen(Screen);
        InitDisplayWriter();
        IoResult();
        if (held) {
            for (std::int32_t number = 1; number <= 30; ++number) ShowNumberedLine(number, "`2held", CheckPlace);
            ASSERT_TRUE(NextLineCanBeHeldBack());
        }
        ResetScreen(Screen);
        InitDisplayWriter();
        CodedWriteLn("`%fresh", CheckPlace);
        BreakRequested = 1;
        int exitCode = -1;
        try {
            CodedWrite("never shown", CheckPlace);
        } catch (const ProgramStop& stop) {
            exitCode = stop.ExitCode;
        }
        BreakRequested = 0;
        IoResult();
        EXPECT_EQ(exitCode, 255) << (held ? "after lines held" : "after none");
        seen.push_back(SeeScreen());
    }
    EXPECT_EQ(ScreenDifference(seen[0], seen[1]), "");
}

}  // namespace
