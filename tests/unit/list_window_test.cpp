// The pass over a window of the add-on list: where the plain lines end, by
// cases picked by hand, and the same for every width of comparison on
// hostile windows and on every byte that matters put at every place of a
// few blocks; and where the Zs and the Ctrl-Z stand, for every width.
#include "hostfiles/list_window.h"

#include <gtest/gtest.h>

#include "pass_compare.h"

#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

ListWindow Lines;

struct PlainCase {
    const char* Name;
    std::string Window;
    std::size_t Scan;     // where the plain lines end for the scan
    std::size_t Listing;  // and for the listing
};

TEST(ListWindow, WherePlainLinesEnd)
{
    const std::string line68(67, 'a');  // with its CR: 68 bytes to its line feed
    const std::vector<PlainCase> cases = {
        {"plain lines", "`2The `%Forest\r\nC:\\X.EXE *\r\n", 28, 28},
        {"LF alone", "abc\ndef\r\n", 9, 3},
        {"a lone CR", "abc\rdef\r\n", 3, 3},
        {"CR last of all: its line is not whole", "abc\r\ndef\r", 8, 8},
        {"a tab", "abc\r\nd\tf\r\n", 6, 6},
        {"Ctrl-Z", "abc\r\n\x1a", 5, 5},
        {"NUL", std::string("abc\r\n\0\r\n", 8), 5, 5},
        {"Z and z", "abc\r\nZap\r\nzap\r\n", 5, 5},
        {"a comment", "abc\r\n;c\r\n", 5, 9},
        {"a clear code", "ab`cd\r\n", 2, 2},
        {"a clear code in capitals", "ab`Cd\r\n", 2, 2},
        {"a background code", "ab`r1d\r\n", 2, 2},
        {"a code cut off by the line end", "ab`\r\nx\r\n", 2, 2},
        {"a code cut off by LF alone", "ab`\nx\r\n", 2, 2},
        {"a foreground code", "ab`2d\r\n", 7, 7},
        {"high bytes and DEL", "\xb0\xdb\x7f\xff\r\n", 6, 6},
        {"lines of 68 to their line feed", line68 + "\r\n" + line68 + "\r\n", 138, 138},
        {"a line of 69", "ab\r\n" + line68 + "a\r\n", 4, 4},
        {"a last line without its end", "ab\r\n" + std::string(300, 'x'), 304, 304},
        {"an escape", "ab\r\n\x1b[2J\r\n", 4, 4},
    };
    for (const PlainCase& c : cases)
        for (PassWidth width : {PassWidth::Bytes, WidestPass()}) {
            FindPlainLines(c.Window, PlainFor::Scan, Lines, width);
            EXPECT_EQ(Lines.Plain, c.Scan) << c.Name << ", scan";
            FindPlainLines(c.Window, PlainFor::Listing, Lines, width);
            EXPECT_EQ(Lines.Plain, c.Listing) << c.Name << ", listing";
        }
}

// A window of plain lines, CR LF or LF alone, now and then a long one, with
// a few of the bytes that the rule is about put anywhere.
std::string HostileWindow(std::mt19937& random, std::size_t size, int scattered)
{
    static const char plain[] = "abcdefghijklmnopqrstuvwxy ABC0123456789%!@#$.*\\:";
    static const char rare[] = "\n\r`cCrzZ;\x1a\t\x1b\f\b\a\x01\x7f\x80\xff";
    std::string window;
    while (window.size() < size) {
        const std::size_t length = random() % 500 == 0 ? 69 + random() % 20 : random() % 62;
        for (std::size_t i = 0; i < length; ++i) window += plain[random() % (sizeof plain - 1)];
        if (random() % 3 == 0) window += "`2";
        window += random() % 6 == 0 ? "\n" : "\r\n";
    }
    window.resize(size);
    for (int i = 0; i < scattered && size > 0; ++i) window[random() % size] = rare[random() % (sizeof rare - 1)];
    return window;
}

TEST(ListWindow, EveryWidthFindsWhatTheByteRuleFinds)
{
    std::mt19937 random(64);
    for (int round = 0; round < 400; ++round) {
        const std::size_t size = round % 50 == 0 ? ReadWindow : random() % (round % 3 == 0 ? 300 : ReadWindow);
        const std::string window = HostileWindow(random, size, static_cast<int>(random() % 4));
        for (PlainFor use : {PlainFor::Scan, PlainFor::Listing})
            ASSERT_EQ(WiderPassesDifferFromTheByteRule(window, use), "") << "round " << round;
    }
}

// Plain lines of `length` bytes to their line feed (CR LF, or with `lfAlone`
// LF alone), colour codes among them, for at least `size` bytes.
std::string PlainLinesOf(std::size_t length, std::size_t size, bool lfAlone)
{
    const std::string end = lfAlone ? "\n" : "\r\n";
    std::string line = "`2The `%Forest Den 0123456789 abcdefghijklmnopqrstuvwxy ABC:\\*.%`0";
    while (line.size() < length) line += line;
    line.resize(length > end.size() ? length - end.size() : 0);
    std::string window;
    while (window.size() < size) window += line + end;
    return window;
}

// What the wider passes look at a block at a time, and between blocks and
// halves of blocks: each byte that makes a line need more (or may, beside
// the byte after it) put at every place of the first few blocks, after
// lines of lengths around those widths; the window cut at every length
// near its end, and whole.
TEST(ListWindow, EveryWidthFindsEveryByteThatMattersWhereverItStands)
{
    const std::vector<std::string> pieces = {
        "Z", "z", ";", std::string(1, '\0'), "\x1a", "\t", "\x1b", "\x1d", "\x1f", "\x01", "\r", "\n", "\r\r\n", "\n\r",
        "`c", "`C", "`r", "`R", "`b", "`s", "`\r\n", "`\n", "`\x1a", "`Z", "``c", "`2", "\x7f", "\xff", "\x9a", "\x80",
        ":", "=", "[", "{", "J", "j", "\x3a", "\x5b",
    };
    int checked = 0;
    for (std::size_t length : {std::size_t{2}, std::size_t{15}, std::size_t{31}, std::size_t{32}, std::size_t{33}, std::size_t{63},
                               std::size_t{64}, std::size_t{65}, std::size_t{68}})
        for (bool lfAlone : {false, true}) {
            const std::string lines = PlainLinesOf(length, 6 * 64, lfAlone);
            for (const std::string& piece : pieces)
                for (std::size_t at = 0; at + piece.size() <= 5 * 64; ++at) {
                    std::string window = lines;
                    window.replace(at, piece.size(), piece);
                    for (PlainFor use : {PlainFor::Scan, PlainFor::Listing}) {
                        ++checked;
                        ASSERT_EQ(WiderPassesDifferFromTheByteRule(window, use), "")
                            << "lines of " << length << (lfAlone ? " (LF alone)" : "") << ", piece " << ::testing::PrintToString(piece)
                            << " at " << at;
                    }
                }
        }
    EXPECT_GT(checked, 0);
    // Near the end of a window: the last blocks are looked at byte by byte.
    const std::string lines = PlainLinesOf(33, ReadWindow, false);
    for (const std::string& piece : pieces)
        for (std::size_t size : {ReadWindow, std::size_t{1025}, std::size_t{1024}, std::size_t{1023}, std::size_t{961}, std::size_t{200},
                                 std::size_t{129}})
            for (std::size_t back = 1; back <= 130 && back <= size; ++back) {
                std::string window = lines.substr(0, size);
                window.replace(size - back, std::min(piece.size(), back), piece.substr(0, back));
                for (PlainFor use : {PlainFor::Scan, PlainFor::Listing})
                    ASSERT_EQ(WiderPassesDifferFromTheByteRule(window, use), "")
                        << "window of " << size << ", piece " << ::testing::PrintToString(piece) << " " << back << " from its end";
            }
}

// Lines of every length up to well past the longest plain one, one after
// another, each at every place against the blocks.
TEST(ListWindow, EveryWidthEndsThePlainLinesAtTheFirstLongOne)
{
    for (std::size_t shift = 0; shift < 64; ++shift) {
        std::string window(shift, 'a');
        window += "\r\n";
        for (std::size_t length = 0; length <= 140; ++length) window += std::string(length, 'b') + (length % 5 == 0 ? "\n" : "\r\n");
        for (PlainFor use : {PlainFor::Scan, PlainFor::Listing})
            ASSERT_EQ(WiderPassesDifferFromTheByteRule(window, use), "") << "shifted by " << shift;
        // Lines of one length each, for a long run.
        for (std::size_t length : {PlainLineLength - 1, PlainLineLength, PlainLineLength + 1, PlainLineLength + 64}) {
            std::string run(shift, 'c');
            run += "\r\n";
            while (run.size() < 2000) run += std::string(length - 2, 'd') + "\r\n";
            run += std::string(length - 1, 'e') + "\r\n";
            run += PlainLinesOf(40, 1000, false);
            ASSERT_EQ(WiderPassesDifferFromTheByteRule(run, PlainFor::Scan), "") << "lines of " << length << ", shifted by " << shift;
        }
    }
}

TEST(ListWindow, EveryWidthFindsEveryZAndCtrlZ)
{
    std::mt19937 random(26);
    for (int round = 0; round < 300; ++round) {
        // Windows of every length up to a few blocks, and whole ones.
        const std::size_t size = round % 30 == 0 ? ReadWindow : random() % 200;
        const std::string window = HostileWindow(random, size, static_cast<int>(random() % 6));
        std::vector<std::size_t> expected;
        for (std::size_t at = 0; at < window.size(); ++at)
            if (window[at] == 'z' || window[at] == 'Z' || window[at] == '\x1a') expected.push_back(at);
        for (PassWidth width : {PassWidth::Bytes, PassWidth::Sixteen, PassWidth::ThirtyTwo}) {
            if (width == PassWidth::ThirtyTwo && WidestPass() != PassWidth::ThirtyTwo) continue;
            std::vector<std::size_t> found;
            for (std::size_t at = NextZOrTextEnd(window, 0, width); at < window.size(); at = NextZOrTextEnd(window, at + 1, width))
                found.push_back(at);
            ASSERT_EQ(found, expected) << "round " << round << ", width " << static_cast<int>(width);
            ASSERT_EQ(NextZOrTextEnd(window, window.size(), width), window.size());
        }
    }
}

TEST(ListWindow, WhatACopyTakesAsItStands)
{
    struct CopyCase {
        const char* Name;
        std::string Window;
        std::size_t End, Lines;
    };
    const std::vector<CopyCase> cases = {
        {"CR LF lines of any length", "a\r\n" + std::string(500, 'b') + "\r\n\r\n", 507, 3},
        {"no line end", "abc", 0, 0},
        {"a last line without its end", "ab\r\ncd", 4, 1},
        {"CR last of all", "ab\r\ncd\r", 4, 1},
        {"LF alone", "ab\r\ncd\nef\r\n", 4, 1},
        {"LF first of all", "\nab\r\n", 0, 0},
        {"a lone CR", "ab\r\nc\rd\r\n", 4, 1},
        {"Z and z", "ab\r\ncZ\r\n", 4, 1},
        {"Ctrl-Z", "ab\r\n\x1a\r\n", 4, 1},
        {"what the screen minds, not the copy", std::string("`c\t\x1b[2J\0`r1;\r\n", 14), 14, 1},
    };
    for (const CopyCase& c : cases)
        for (PassWidth width : {PassWidth::Bytes, WidestPass()}) {
            std::size_t lines = 99;
            EXPECT_EQ(CopyableLines(c.Window, lines, width), c.End) << c.Name;
            EXPECT_EQ(lines, c.Lines) << c.Name;
        }
}

TEST(ListWindow, EveryWidthCopiesWhatTheByteRuleCopies)
{
    std::mt19937 random(33);
    for (int round = 0; round < 400; ++round) {
        const std::size_t size = round % 40 == 0 ? ReadWindow : random() % (round % 3 == 0 ? 200 : ReadWindow);
        const std::string window = HostileWindow(random, size, static_cast<int>(random() % 4));
        std::size_t lines = 0;
        const std::size_t end = CopyableLines(window, lines, PassWidth::Bytes);
        for (PassWidth width : {PassWidth::Sixteen, PassWidth::ThirtyTwo}) {
            if (width == PassWidth::ThirtyTwo && WidestPass() != PassWidth::ThirtyTwo) continue;
            std::size_t widerLines = 0;
            ASSERT_EQ(CopyableLines(window, widerLines, width), end) << "round " << round << ", width " << static_cast<int>(width);
            ASSERT_EQ(widerLines, lines) << "round " << round;
        }
    }
}

}  // namespace
