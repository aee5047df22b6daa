// The pass over a window of the add-on list: where the plain lines end, by
// cases picked by hand, and the same for every width of comparison on
// hostile windows; and where the Zs and the Ctrl-Z stand, for every width.
#include "hostfiles/list_window.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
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
    std::vector<PassWidth> widths = {PassWidth::Bytes};
    if (WidestPass() != PassWidth::Bytes) widths.push_back(PassWidth::Sixteen);
    if (WidestPass() == PassWidth::ThirtyTwo) widths.push_back(PassWidth::ThirtyTwo);
    for (int round = 0; round < 400; ++round) {
        const std::size_t size = round % 50 == 0 ? ReadWindow : random() % (round % 3 == 0 ? 300 : ReadWindow);
        const std::string window = HostileWindow(random, size, static_cast<int>(random() % 4));
        for (PlainFor use : {PlainFor::Scan, PlainFor::Listing}) {
            FindPlainLines(window, use, Lines, PassWidth::Bytes);
            const std::size_t plain = Lines.Plain;
            const std::vector<std::uint64_t> feeds(Lines.LineFeeds, Lines.LineFeeds + (plain + 63) / 64);
            const std::size_t count = CountLineFeeds(Lines, 0, plain);
            for (PassWidth width : widths) {
                FindPlainLines(window, use, Lines, width);
                ASSERT_EQ(Lines.Plain, plain) << "round " << round << ", width " << static_cast<int>(width);
                for (std::size_t word = 0; word < feeds.size(); ++word) {
                    const std::size_t room = plain - word * 64;
                    const std::uint64_t mask = room >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << room) - 1;
                    ASSERT_EQ(Lines.LineFeeds[word] & mask, feeds[word] & mask) << "round " << round << ", word " << word;
                }
                ASSERT_EQ(CountLineFeeds(Lines, 0, plain), count) << "round " << round;
            }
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
