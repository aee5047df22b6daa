// The streamed diff against the whole-file diff it replaced, on pairs of
// files in a temporary folder: the same bytes for the changes the program
// makes, on lists of a few hundred entries and of tens of thousands, and on
// random pairs of short files of repeated lines; where the lines between the
// common start and end are too many to match whole, a diff that patch
// applies, a hunk a change; and what it holds meanwhile, bounded whatever
// the files' size or their lines' length.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "heap_watch.h"
#include "scripted_run.h"
#include "support/file_diff.h"
#include "whole_file_diff.h"

namespace {

struct DiffPair {
    std::string Name;
    std::optional<std::string> Old, New;  // nullopt: no such file
};

struct StreamedDiffTest : ::testing::Test {
    TempDir Folder;
    std::string OldName() const { return ProgramBytes(Folder.Path / "old"); }
    std::string NewName() const { return ProgramBytes(Folder.Path / "new"); }
    void Write(const DiffPair& pair) const
    {
        std::filesystem::remove(Folder.Path / "old");
        std::filesystem::remove(Folder.Path / "new");
        if (pair.Old) WriteFileBytes(Folder.Path / "old", *pair.Old);
        if (pair.New) WriteFileBytes(Folder.Path / "new", *pair.New);
    }
    void ExpectSameAsWholeFile(const DiffPair& pair) const
    {
        Write(pair);
        const std::string streamed = UnifiedDiff("/lord/3RDPARTY.DAT", OldName(), NewName());
        const std::string whole = WholeFileDiff("/lord/3RDPARTY.DAT", OldName(), NewName());
        if (streamed == whole) return;
        // Where they part, not the whole of diffs that may be megabytes long.
        const std::size_t at = static_cast<std::size_t>(
            std::mismatch(streamed.begin(), streamed.begin() + static_cast<std::ptrdiff_t>(std::min(streamed.size(), whole.size())),
                          whole.begin()).first - streamed.begin());
        const std::size_t from = at > 200 ? at - 200 : 0;
        ADD_FAILURE() << pair.Name << ": the diffs part at byte " << at << " of " << streamed.size() << " and " << whole.size()
                      << "\nstreamed: " << testing::PrintToString(streamed.substr(from, 400))
                      << "\nwhole:    " << testing::PrintToString(whole.substr(from, 400));
    }
};

std::string Entry(int number)
{
    return "C:\\DOORS\\IGM" + std::to_string(number) + "\\START.EXE *\r\n`2The `%Forest Den `2number " + std::to_string(number) + "\r\n";
}
const std::string AddOn = "C:\\BBS\\ZORLA\\ZORLA.EXE *\r\n`5Zorla's Bistro`2\r\n";
const std::string Header = ";3RDPARTY.DAT file created by Zorla'y Bistro v1.5 01/02/03 04:05:06\r\n";

// The list's header line and entries `from` to `to`, the add-on's entry
// after those in `addOnAfter`.
std::string List(int from, int to, const std::vector<int>& addOnAfter = {})
{
    std::string list = Header;
    for (int number = from; number <= to; ++number) {
        list += Entry(number);
        for (int after : addOnAfter)
            if (after == number) list += AddOn;
    }
    return list;
}

std::string WithLineFeedsAlone(std::string text)
{
    std::string result;
    for (char c : text)
        if (c != '\r') result += c;
    return result;
}

std::string Board(int from, int count)
{
    std::string board;
    for (int n = from; n < from + count; ++n) board += "  `%Speaker " + std::to_string(n) + ":\r\n";
    return board;
}

// What the program does to its files, on a list of `entries`.
std::vector<DiffPair> ProgramChanges(int entries)
{
    const int middle = entries / 2;
    return {
        {"lines appended", List(1, entries), List(1, entries) + AddOn},
        {"the entry removed at the top", Header + AddOn + List(1, entries).substr(Header.size()), List(1, entries)},
        {"the entry removed in the middle", List(1, entries, {middle}), List(1, entries)},
        {"the entry removed at the end", List(1, entries, {entries}), List(1, entries)},
        {"two entries removed side by side", List(1, entries, {middle, middle + 1}), List(1, entries)},
        {"two entries removed apart", List(1, entries, {3, entries - 3}), List(1, entries)},
        {"a board rotated", Board(1, 18), Board(3, 16) + "  `0Zorla's Bistro is open!\r\n  `0(a new door)\r\n"},
        {"a file created", std::nullopt, List(1, entries)},
        {"a file deleted", List(1, entries), std::nullopt},
        {"rewritten with CR LF from LF", WithLineFeedsAlone(List(1, entries)), List(1, entries)},
        {"the same", List(1, entries), List(1, entries)},
        {"an empty file created", std::nullopt, std::string()},
        {"a file holding a NUL", std::string("MZ\0\0program", 11), std::nullopt},
        {"a NUL in the new file", List(1, 3), List(1, 3) + std::string(1, '\0')},
    };
}

TEST_F(StreamedDiffTest, TheProgramsChangesAsTheWholeFileDiffShowsThem)
{
    for (int entries : {200, 20000})
        for (const DiffPair& pair : ProgramChanges(entries)) {
            // Two entries taken out far apart in a long list leave more lines
            // between than the whole-file diff matched: it took all of them
            // out and put them back (see below).
            if (entries > 1000 && pair.Name == "two entries removed apart") continue;
            ExpectSameAsWholeFile({pair.Name + ", " + std::to_string(entries) + " entries", pair.Old, pair.New});
        }
}

TEST_F(StreamedDiffTest, LinesLongerThanTheBlocksReadAsTheWholeFileDiffShowsThem)
{
    const std::string longLine = std::string(150000, 'L') + "\r\n";
    const std::string noEnd(70000, 'E');
    const std::vector<DiffPair> pairs = {
        {"a long line in the context", List(1, 5) + longLine + AddOn + List(6, 9), List(1, 5) + longLine + List(6, 9)},
        {"a long line taken out", List(1, 5) + longLine + List(6, 9), List(1, 9)},
        {"a long line changed by its last byte", List(1, 5) + longLine + List(6, 9),
         List(1, 5) + longLine.substr(0, longLine.size() - 3) + "M\r\n" + List(6, 9)},
        {"a long last line without its end", List(1, 5) + noEnd, List(1, 5) + noEnd + "\r\n"},
        {"long lines alike but for one byte", longLine + longLine + List(1, 2), longLine + "x" + longLine + List(1, 2)},
    };
    for (const DiffPair& pair : pairs) ExpectSameAsWholeFile(pair);
}

// Short files of lines drawn from a few, many of them alike, each changed a
// few times or made anew: every way of matching lines that tie.
TEST_F(StreamedDiffTest, RandomPairsOfRepeatedLinesAsTheWholeFileDiffShowsThem)
{
    std::mt19937 random(4096);
    const char* const lines[] = {"a\r\n", "b\r\n", "a\n", "\r\n", "\n", "c", "C:\\X.EXE *\r\n", "`2The Forest\r\n", "b"};
    const auto line = [&] { return std::string(lines[random() % 9]); };
    for (int round = 0; round < 1500; ++round) {
        std::vector<std::string> before;
        for (int n = static_cast<int>(random() % 30); n > 0; --n) before.push_back(line());
        std::vector<std::string> after = before;
        for (int edits = static_cast<int>(random() % 4); edits >= 0; --edits) {
            const std::size_t at = after.empty() ? 0 : random() % (after.size() + 1);
            switch (random() % 4) {
            case 0: after.insert(after.begin() + static_cast<std::ptrdiff_t>(at), line()); break;
            case 1: if (at < after.size()) after.erase(after.begin() + static_cast<std::ptrdiff_t>(at)); break;
            case 2: if (at < after.size()) after[at] = line(); break;
            default: after.clear(); for (int n = static_cast<int>(random() % 30); n > 0; --n) after.push_back(line());
            }
        }
        std::string old, now;
        for (const std::string& text : before) old += text;
        for (const std::string& text : after) now += text;
        const int missing = static_cast<int>(random() % 20);
        ExpectSameAsWholeFile({"round " + std::to_string(round), missing == 0 ? std::nullopt : std::optional(old),
                               missing == 1 ? std::nullopt : std::optional(now)});
        if (HasFailure()) return;
    }
}

// The hunks of a diff, each as its header line.
std::vector<std::string> HunkHeaders(const std::string& diff)
{
    std::vector<std::string> headers;
    for (std::size_t at = 0; (at = diff.find("\n@@ ", at)) != std::string::npos; ++at)
        headers.push_back(diff.substr(at + 1, diff.find('\n', at + 1) - at - 1));
    return headers;
}

TEST_F(StreamedDiffTest, ChangesFarApartInALongListAHunkEachThatPatchApplies)
{
    if (std::system("patch --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "patch is not there";
    const int entries = 30000;
    std::string changedMiddle = List(1, entries);
    changedMiddle.replace(changedMiddle.find(Entry(15000)), Entry(15000).size(), Entry(15000) + "`0a line put in\r\n");
    const std::vector<std::pair<DiffPair, std::vector<std::string>>> cases = {
        {{"the add-on listed twice, near each end", List(1, entries, {3, entries - 3}), List(1, entries)},
         {"@@ -5,8 +5,6 @@", "@@ -59995,8 +59993,6 @@"}},
        {{"taken out at the top, put in in the middle, appended", Header + AddOn + List(1, entries).substr(Header.size()),
          changedMiddle + AddOn},
         {"@@ -1,6 +1,4 @@", "@@ -30001,6 +29999,7 @@", "@@ -60001,3 +60000,5 @@"}},
    };
    for (const auto& [pair, headers] : cases) {
        Write(pair);
        const std::string diff = UnifiedDiff("/lord/3RDPARTY.DAT", OldName(), NewName());
        EXPECT_EQ(HunkHeaders(diff), headers) << pair.Name;
        WriteFileBytes(Folder.Path / "part.diff", diff);
        const std::string patched = (Folder.Path / "patched").string();
        const std::string command = "patch -s -o '" + patched + "' '" + (Folder.Path / "old").string() + "' < '" +
                                    (Folder.Path / "part.diff").string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << pair.Name;
        EXPECT_TRUE(ReadFileBytes(patched) == *pair.New) << pair.Name;
        std::filesystem::remove(patched);
    }
}

// Lists too long to match whole, changed here and there, now and then over
// more lines than the look-ahead reaches, among lines that repeat: the diff
// patch applies gives the new list.
TEST_F(StreamedDiffTest, RandomChangesToLongListsThatPatchApplies)
{
    if (std::system("patch --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "patch is not there";
    std::mt19937 random(1989);
    const char* const repeated[] = {"\r\n", ";\r\n", "`2\r\n"};
    for (int round = 0; round < 16; ++round) {
        std::vector<std::string> lines;
        for (int number = 1; number <= 4000; ++number) {
            lines.push_back("C:\\DOORS\\IGM" + std::to_string(number) + "\\START.EXE *\r\n");
            lines.push_back(random() % 5 == 0 ? repeated[random() % 3] : "`2The Forest " + std::to_string(number) + "\r\n");
        }
        std::vector<std::string> changed = lines;
        for (int edits = 1 + static_cast<int>(random() % 6); edits > 0; --edits) {
            const std::size_t at = random() % changed.size();
            const std::size_t span = random() % 8 == 0 ? 2500 + random() % 3000 : 1 + random() % 5;
            const std::size_t end = std::min(changed.size(), at + span);
            switch (random() % 3) {
            case 0: changed.erase(changed.begin() + static_cast<std::ptrdiff_t>(at), changed.begin() + static_cast<std::ptrdiff_t>(end)); break;
            case 1:
                for (std::size_t i = 0; i < span; ++i)
                    changed.insert(changed.begin() + static_cast<std::ptrdiff_t>(at), random() % 2 ? repeated[random() % 3] : "new " + std::to_string(i) + "\r\n");
                break;
            default:
                for (std::size_t i = at; i < end; ++i) changed[i] = "changed " + std::to_string(i) + "\n";
            }
        }
        std::string old, now;
        for (const std::string& line : lines) old += line;
        for (const std::string& line : changed) now += line;
        Write({"", old, now});
        WriteFileBytes(Folder.Path / "part.diff", UnifiedDiff("/lord/3RDPARTY.DAT", OldName(), NewName()));
        const std::string patched = (Folder.Path / "patched").string();
        const std::string command = "patch -s -o '" + patched + "' '" + (Folder.Path / "old").string() + "' < '" +
                                    (Folder.Path / "part.diff").string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << "round " << round;
        ASSERT_TRUE(ReadFileBytes(patched) == now) << "round " << round;
        std::filesystem::remove(patched);
    }
}

// What the diff holds: its blocks of the files and its look-ahead, a few
// MiB, however many lines follow the change and however long they are.
constexpr std::size_t DiffHeapBound = 4 * 1024 * 1024;

TEST_F(StreamedDiffTest, HoldsNoLineWholeAndNoListWhole)
{
    const std::string longLine(24 * 1024 * 1024, 'x');
    const std::vector<DiffPair> pairs = {
        {"the entry taken out at the top of 200,000", Header + AddOn + List(1, 200000).substr(Header.size()), List(1, 200000)},
        {"a line of 24 MiB in the context", "a\r\n" + longLine + "\r\nb\r\n", "a\r\n" + longLine + "\r\nc\r\n"},
        {"a line of 24 MiB changed", "a\r\n" + longLine + "\r\nb\r\n", "a\r\n" + longLine + "y\r\nb\r\n"},
        {"a line of 24 MiB put in", "a\r\nb\r\n", "a\r\n" + longLine + "\r\nb\r\n"},
    };
    for (const DiffPair& pair : pairs) {
        Write(pair);
        // The long line's bytes are counted as they pass, never kept.
        std::string kept;
        std::size_t passed = 0;
        StartHeapWatch();
        WriteUnifiedDiff("/lord/F.TXT", OldName(), NewName(), [&](std::string_view piece) {
            passed += piece.size();
            if (piece.find_first_not_of('x') != std::string_view::npos && kept.size() < 4096) kept.append(piece);
        });
        EXPECT_LT(HeapPeakSinceStart(), DiffHeapBound) << pair.Name;
        EXPECT_EQ(kept.rfind("--- a/lord/F.TXT\n+++ b/lord/F.TXT\n@@ ", 0), 0u) << pair.Name << kept;
        EXPECT_GT(passed, 0u);
    }
}

}  // namespace
