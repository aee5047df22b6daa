// The program's diff as it was before it streamed, kept as the yardstick of
// the streamed one: the common start and end passed over, the lines between
// them matched by their longest common subsequence, every line from the
// first difference on held in memory.
#include "whole_file_diff.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <vector>

#include "runtime/failure.h"
#include "runtime/files.h"
#include "support/file_compare.h"

constexpr std::size_t ContextLines = 3;
// Beyond this many pairs of lines, the lines between the common start and
// end are all taken out and put back rather than matched.
constexpr std::size_t MostPairsMatched = 4'000'000;

// A file read a line at a time, each line with its LF; a file that is not
// there has no lines.
// Its own records, apart from the program's of the same names.
namespace {

struct LineSource {
    ByteFile File;
    bool Open = false;
    char Buffer[4096];
    std::size_t Position = 0;
    std::size_t Filled = 0;
};

static void OpenLines(LineSource& source, const Text& name)
{
    source.Open = FileCanBeRead(name);
    if (!source.Open) return;
    OpenBytesForReading(source.File, name);
    CheckIo();
}

static bool NextLine(LineSource& source, std::string& line)
{
    line.clear();
    while (source.Open) {
        if (source.Position == source.Filled) {
            source.Filled = ReadBytes(source.File, source.Buffer, sizeof source.Buffer);
            CheckIo();
            source.Position = 0;
            if (source.Filled == 0) {
                CloseBytes(source.File);
                CheckIo();
                source.Open = false;
                break;
            }
        }
        const char* start = source.Buffer + source.Position;
        const char* end = source.Buffer + source.Filled;
        const char* feed = std::find(start, end, '\n');
        const bool ended = feed != end;
        line.append(start, ended ? feed + 1 : end);
        source.Position = static_cast<std::size_t>((ended ? feed + 1 : end) - source.Buffer);
        if (ended) return true;
    }
    return !line.empty();
}

struct DiffLine {
    char Kind;  // ' ' both, '-' old only, '+' new only
    const std::string* Line;
};

// The lines of `before` and `after` matched: what both have, in order, and
// what only one has.
static void MatchLines(const std::vector<std::string>& before, const std::vector<std::string>& after,
                       std::vector<DiffLine>& lines)
{
    const std::size_t rows = before.size();
    const std::size_t columns = after.size();
    if (rows == 0 || columns == 0 || rows * columns > MostPairsMatched) {
        for (const std::string& line : before) lines.push_back({'-', &line});
        for (const std::string& line : after) lines.push_back({'+', &line});
        return;
    }
    // common[i][j]: the longest common subsequence of before[i..] and after[j..].
    std::vector<std::uint32_t> common((rows + 1) * (columns + 1), 0);
    auto at = [columns](std::size_t i, std::size_t j) { return i * (columns + 1) + j; };
    for (std::size_t i = rows; i-- > 0;)
        for (std::size_t j = columns; j-- > 0;)
            common[at(i, j)] = before[i] == after[j] ? common[at(i + 1, j + 1)] + 1
                                                     : std::max(common[at(i + 1, j)], common[at(i, j + 1)]);
    std::size_t i = 0, j = 0;
    while (i < rows && j < columns) {
        if (before[i] == after[j]) {
            lines.push_back({' ', &before[i++]});
            ++j;
        } else if (common[at(i + 1, j)] >= common[at(i, j + 1)]) {
            lines.push_back({'-', &before[i++]});
        } else {
            lines.push_back({'+', &after[j++]});
        }
    }
    for (; i < rows; ++i) lines.push_back({'-', &before[i]});
    for (; j < columns; ++j) lines.push_back({'+', &after[j]});
}

static std::string Range(long long start, long long count)
{
    // An empty range names the line before it, as diff does.
    if (count == 0) return std::to_string(start - 1) + ",0";
    if (count == 1) return std::to_string(start);
    return std::to_string(start) + "," + std::to_string(count);
}

static void AppendLine(std::string& diff, char kind, const std::string& line)
{
    diff += kind;
    diff += line;
    if (line.empty() || line.back() != '\n') diff += "\n\\ No newline at end of file\n";
}

// Hunks of `lines`, which start at line `firstOld` of the old file and
// `firstNew` of the new one. Changes with no more than twice the context
// between them share a hunk.
static void AppendHunks(std::string& diff, const std::vector<DiffLine>& lines, long long firstOld, long long firstNew)
{
    const std::size_t count = lines.size();
    long long oldNumber = firstOld, newNumber = firstNew;  // of lines[at]
    for (std::size_t at = 0;;) {
        std::size_t change = at;
        while (change < count && lines[change].Kind == ' ') ++change;
        if (change == count) return;
        const std::size_t start = change - std::min(change - at, ContextLines);
        std::size_t lastChange = change;
        for (std::size_t next = change + 1, unchanged = 0; next < count; ++next) {
            if (lines[next].Kind != ' ') {
                lastChange = next;
                unchanged = 0;
            } else if (++unchanged > 2 * ContextLines) {
                break;
            }
        }
        const std::size_t end = std::min(count, lastChange + 1 + ContextLines);
        oldNumber += static_cast<long long>(start - at);
        newNumber += static_cast<long long>(start - at);
        long long oldCount = 0, newCount = 0;
        for (std::size_t i = start; i < end; ++i) {
            if (lines[i].Kind != '+') ++oldCount;
            if (lines[i].Kind != '-') ++newCount;
        }
        diff += "@@ -" + Range(oldNumber, oldCount) + " +" + Range(newNumber, newCount) + " @@\n";
        for (std::size_t i = start; i < end; ++i) AppendLine(diff, lines[i].Kind, *lines[i].Line);
        oldNumber += oldCount;
        newNumber += newCount;
        at = end;
    }
}

static std::string Label(const char* side, const std::string& shown)
{
    const std::size_t skip = !shown.empty() && (shown[0] == '/' || shown[0] == '\\') ? 1 : 0;
    return std::string(side) + shown.substr(skip);
}

}  // namespace

std::string WholeFileDiff(const std::string& shown, const Text& oldName, const Text& newName)
{
    // A file that is no text (a program file: it holds NULs) is said as
    // diff says it, never printed as lines.
    if (FileHoldsNul(oldName) || FileHoldsNul(newName)) {
        if (FilesHoldSameBytes(oldName, newName)) return std::string();
        const std::string before = FileCanBeRead(oldName) ? Label("a/", shown) : std::string("/dev/null");
        const std::string after = FileCanBeRead(newName) ? Label("b/", shown) : std::string("/dev/null");
        return "Binary files " + before + " and " + after + " differ\n";
    }
    LineSource before;
    LineSource after;
    OpenLines(before, oldName);
    OpenLines(after, newName);
    const bool oldThere = before.Open;
    const bool newThere = after.Open;

    // The common start, of which only the context is kept.
    std::deque<std::string> context;
    long long sameAtStart = 0;
    std::string oldLine, newLine;
    bool oldMore = NextLine(before, oldLine);
    bool newMore = NextLine(after, newLine);
    while (oldMore && newMore && oldLine == newLine) {
        context.push_back(std::move(oldLine));
        if (context.size() > ContextLines) context.pop_front();
        ++sameAtStart;
        oldMore = NextLine(before, oldLine);
        newMore = NextLine(after, newLine);
    }
    std::vector<std::string> oldRest, newRest;
    for (; oldMore; oldMore = NextLine(before, oldLine)) oldRest.push_back(oldLine);
    for (; newMore; newMore = NextLine(after, newLine)) newRest.push_back(newLine);
    if (oldRest.empty() && newRest.empty() && oldThere == newThere) return std::string();

    // The common end.
    std::vector<std::string> sameAtEnd;
    while (!oldRest.empty() && !newRest.empty() && oldRest.back() == newRest.back()) {
        sameAtEnd.push_back(std::move(oldRest.back()));
        oldRest.pop_back();
        newRest.pop_back();
    }
    std::reverse(sameAtEnd.begin(), sameAtEnd.end());

    std::vector<DiffLine> lines;
    for (const std::string& line : context) lines.push_back({' ', &line});
    MatchLines(oldRest, newRest, lines);
    for (std::size_t i = 0; i < sameAtEnd.size() && i < ContextLines; ++i) lines.push_back({' ', &sameAtEnd[i]});

    std::string diff = (oldThere ? Label("--- a/", shown) : std::string("--- /dev/null")) + "\n";
    diff += (newThere ? Label("+++ b/", shown) : std::string("+++ /dev/null")) + "\n";
    const long long first = sameAtStart - static_cast<long long>(context.size()) + 1;
    AppendHunks(diff, lines, first, first);
    return diff;
}
