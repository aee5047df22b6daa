// A line diff of two files that holds none of their lines: the common start
// found by comparing the files' bytes from their starts, the common end by
// comparing the bytes at the same distance from their ends; the lines
// between, where they are few, matched by their longest common subsequence
// as the diff has always matched them. Where they are many (the program's
// changes are local: an entry taken out, two lines appended, a board of 18
// lines rotated, but a list can hold a million entries, two of them the
// add-on's), they are matched a change at a time: from where the files part,
// lines are looked ahead, 64 a side and up to 2000, until the match finds
// them agreeing again for seven lines; failing that, the rest of the lines
// between are all taken out and put back, as the whole-file diff did beyond
// 4,000,000 pairs. Each hunk is walked twice, once to count its lines for its
// header and once to write them, their bytes copied from the files.
#include "support/file_diff.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "runtime/error_text.h"
#include "support/diff_source.h"
#include "support/line_match.h"

constexpr long long ContextLines = 3;
// Equal lines that part two hunks: more than twice the context.
constexpr long long PartingLines = 2 * ContextLines + 1;
// The most lines a side that are matched at once: 2000 by 2000 is the
// 4,000,000 pairs that the whole-file diff matched at most.
constexpr std::size_t MostLinesMatched = 2000;
constexpr std::size_t FirstLookAhead = 64;
constexpr long long AllLines = LLONG_MAX;

namespace {

// Lines of both sides matched at once, from where the stretch starts, and
// what each line is.
struct Stretch {
    long long OldFrom = 0, NewFrom = 0;
    long long OldLine = 0, NewLine = 0;  // the numbers of the first lines
    std::vector<DiffLine> Before, After;
    std::vector<char> Kinds;
};

// The common start, the lines between, the common end.
enum class Part { Start, Middle, End, Done };

// A place in the sequence of lines, before the next line of each side.
struct DiffAt {
    Part Where = Part::Start;
    long long Old = 0, New = 0;
    long long OldLine = 1, NewLine = 1;
    std::shared_ptr<const Stretch> In;  // within a stretch matched at once, at its Op-th line
    std::size_t Op = 0, OldIn = 0, NewIn = 0;
};

// Consecutive lines of one kind, from a place.
struct DiffRun {
    char Kind = ' ';
    long long Lines = 0;  // of an equal run, counted no further than asked
    DiffAt From, After;
    long long Tail[ContextLines] = {-1, -1, -1};  // where its last lines start in the old file, oldest first; -1 where fewer
};

struct Diff {
    DiffSource Old, New;
    long long PrefixEnd = 0, PrefixLines = 0;
    long long PrefixTail[ContextLines] = {-1, -1, -1};  // where its last lines start, as DiffRun::Tail
    long long SuffixStart = 0;           // in the old file
    long long Shift = 0;                 // the new file's size less the old one's
    long long OldLines = 0, NewLines = 0;  // between the common start and end
    bool Whole = false;                  // those are matched as one stretch
    std::shared_ptr<const Stretch> Matched[2];  // the latest stretches, to be walked again
    long long OldEnd() const { return SuffixStart; }
    long long NewEnd() const { return SuffixStart + Shift; }
};

// The last line feeds of `bytes`, which stand at `base`, taken into `feeds`, newest last.
void NoteLastFeeds(long long (&feeds)[ContextLines + 1], long long base, std::string_view bytes)
{
    constexpr std::size_t kept = ContextLines + 1;
    long long found[kept];
    std::size_t count = 0;
    for (std::size_t at = bytes.size(); at-- > 0 && count < kept;)
        if (bytes[at] == '\n') found[count++] = base + static_cast<long long>(at);
    if (count == 0) return;
    for (std::size_t k = 0; k + count < kept; ++k) feeds[k] = feeds[k + count];
    for (std::size_t m = 0; m < count; ++m) feeds[kept - 1 - m] = found[m];
}

// Both files from their starts, side by side: whether they hold the same
// bytes; their sizes, whether either holds a NUL, and where they part.
bool ReadBothThrough(Diff& d, bool& nul)
{
    long long at = 0, feeds = 0, partAt = -1;
    long long last[ContextLines + 1];
    std::fill(std::begin(last), std::end(last), -1);
    nul = false;
    for (;;) {
        const std::string_view a = DiffBytesAt(d.Old, at);
        const std::string_view b = DiffBytesAt(d.New, at);
        const std::size_t n = std::min(a.size(), b.size());
        if (n == 0) {
            if (!a.empty() || !b.empty()) partAt = at;
            break;
        }
        nul = nul || std::memchr(a.data(), '\0', n) != nullptr || std::memchr(b.data(), '\0', n) != nullptr;
        std::size_t same = n;
        if (std::memcmp(a.data(), b.data(), n) != 0)
            for (same = 0; a[same] == b[same];) ++same;
        feeds += static_cast<long long>(LineFeedsIn(a.substr(0, same)));
        NoteLastFeeds(last, at, a.substr(0, same));
        at += static_cast<long long>(n);
        if (same < n) {
            partAt = at - static_cast<long long>(n - same);
            break;
        }
    }
    for (DiffSource* source : {&d.Old, &d.New}) {
        long long end = at;
        for (std::string_view rest; !(rest = DiffBytesAt(*source, end)).empty(); end += static_cast<long long>(rest.size()))
            nul = nul || std::memchr(rest.data(), '\0', rest.size()) != nullptr;
        source->Size = end;
    }
    if (partAt < 0) return true;
    // The common start is made of the lines that end before the files part.
    d.PrefixLines = feeds;
    d.PrefixEnd = last[ContextLines] + 1;
    for (long long m = 1; m <= ContextLines; ++m)
        d.PrefixTail[ContextLines - m] = feeds >= m + 1 ? last[ContextLines - m] + 1 : feeds == m ? 0 : -1;
    return false;
}

bool StartsLine(Diff& d, DiffSource& source, long long at)
{
    if (at == d.PrefixEnd) return true;
    const std::string_view before = DiffBytesAt(source, at - 1);
    return !before.empty() && before[0] == '\n';
}

// The common end: the bytes at the same distance from the ends of both
// files, as far back as both have them after the common start; it starts
// at the first line start in both after the last byte that differs.
void FindCommonEnd(Diff& d)
{
    d.Shift = d.New.Size - d.Old.Size;
    const long long from = d.Old.Size - (std::min(d.Old.Size, d.New.Size) - d.PrefixEnd);
    long long differs = -1, feed = -1;  // the last byte that differs; the first line feed after it
    for (long long at = from; at < d.Old.Size;) {
        const std::string_view a = DiffBytesAt(d.Old, at);
        const std::string_view b = DiffBytesAt(d.New, at + d.Shift);
        const std::size_t n = std::min(a.size(), b.size());
        if (n == 0) break;
        std::size_t after = 0;
        if (std::memcmp(a.data(), b.data(), n) != 0) {
            std::size_t k = n;
            while (a[k - 1] == b[k - 1]) --k;
            differs = at + static_cast<long long>(k) - 1;
            feed = -1;
            after = k;
        }
        if (feed < 0)
            if (const void* found = std::memchr(a.data() + after, '\n', n - after))
                feed = at + (static_cast<const char*>(found) - a.data());
        at += static_cast<long long>(n);
    }
    d.SuffixStart = feed >= 0 ? feed + 1 : d.Old.Size;
    // Where nothing differs, the end may start right where the lines between do.
    if (differs < 0 && StartsLine(d, d.Old, from) && StartsLine(d, d.New, from + d.Shift)) d.SuffixStart = from;
}

long long LinesBetween(DiffSource& source, long long from, long long to)
{
    if (to <= from) return 0;
    const std::string_view last = DiffBytesAt(source, to - 1);
    const bool ended = !last.empty() && last[0] == '\n';
    return DiffLineFeeds(source, from, to) + (ended ? 0 : 1);
}

long long OffsetIn(const std::vector<DiffLine>& lines, std::size_t k, long long from)
{
    return k == 0 ? from : lines[k - 1].From + lines[k - 1].Length;
}

// `at` within `stretch`, `op` kinds in.
DiffAt InStretch(const std::shared_ptr<const Stretch>& stretch, std::size_t op, std::size_t oldIn, std::size_t newIn)
{
    DiffAt at;
    at.Where = Part::Middle;
    at.In = stretch;
    at.Op = op;
    at.OldIn = oldIn;
    at.NewIn = newIn;
    at.Old = OffsetIn(stretch->Before, oldIn, stretch->OldFrom);
    at.New = OffsetIn(stretch->After, newIn, stretch->NewFrom);
    at.OldLine = stretch->OldLine + static_cast<long long>(oldIn);
    at.NewLine = stretch->NewLine + static_cast<long long>(newIn);
    return at;
}

DiffAt MiddleStart(const Diff& d)
{
    DiffAt at;
    at.Where = Part::Middle;
    at.Old = at.New = d.PrefixEnd;
    at.OldLine = at.NewLine = d.PrefixLines + 1;
    return at;
}

DiffAt EndStart(const Diff& d, const DiffAt& from)
{
    DiffAt at;
    at.Where = Part::End;
    at.Old = d.OldEnd();
    at.New = d.NewEnd();
    at.OldLine = from.OldLine;
    at.NewLine = from.NewLine;
    return at;
}

// Where the lines of a run's side end, for a place in `part`.
long long SideLimit(const Diff& d, Part part, bool newSide)
{
    if (part == Part::Start) return d.PrefixEnd;
    if (part == Part::Middle) return newSide ? d.NewEnd() : d.OldEnd();
    return newSide ? d.New.Size : d.Old.Size;
}

// The first `count` equal lines of the run, from its place: where they end.
DiffAt LinesInto(Diff& d, const DiffRun& run, long long count)
{
    const DiffAt& from = run.From;
    if (from.In) {
        const std::size_t k = static_cast<std::size_t>(count);
        return InStretch(from.In, from.Op + k, from.OldIn + k, from.NewIn + k);
    }
    DiffAt at = from;
    for (long long i = 0; i < count; ++i) at.Old = DiffLineEnd(d.Old, at.Old, SideLimit(d, from.Where, false));
    at.New = from.New + (at.Old - from.Old);
    at.OldLine += count;
    at.NewLine += count;
    return at;
}

// The place of the last `count` lines of an equal run counted whole.
DiffAt LastLinesOf(Diff& d, const DiffRun& run, long long count)
{
    if (run.From.In) return LinesInto(d, run, run.Lines - count);
    DiffAt at = run.From;
    at.Old = run.Tail[ContextLines - count];
    at.New = run.From.New + (at.Old - run.From.Old);
    at.OldLine += run.Lines - count;
    at.NewLine += run.Lines - count;
    return at;
}

// Of the lines from `at` on, whether the first ones of both sides are the
// same, for as many as they are, counted up to `most`: an equal run.
bool SameLinesRun(Diff& d, const DiffAt& at, long long most, DiffRun& run)
{
    DiffAt now = at;
    long long lines = 0;
    while (lines < most && now.Old < d.OldEnd() && now.New < d.NewEnd()) {
        const long long oldEnd = DiffLineEnd(d.Old, now.Old, d.OldEnd());
        const long long newEnd = DiffLineEnd(d.New, now.New, d.NewEnd());
        if (oldEnd - now.Old != newEnd - now.New || !SameDiffBytes(d.Old, now.Old, d.New, now.New, oldEnd - now.Old)) break;
        std::copy(run.Tail + 1, run.Tail + ContextLines, run.Tail);
        run.Tail[ContextLines - 1] = now.Old;
        now.Old = oldEnd;
        now.New = newEnd;
        ++now.OldLine;
        ++now.NewLine;
        ++lines;
    }
    run.Kind = ' ';
    run.Lines = lines;
    run.From = at;
    run.After = now;
    return lines > 0;
}

// Where `kinds`, the match of lines looked ahead, finds both sides agreeing
// again for PartingLines: the change before that is taken. 0 where they do
// not.
std::size_t ChangeEnd(const std::vector<char>& kinds)
{
    long long same = 0;
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        same = kinds[k] == ' ' ? same + 1 : 0;
        if (same == PartingLines) return k + 1 - static_cast<std::size_t>(PartingLines);
    }
    return 0;
}

// The stretch that starts at `at`: the lines left (`oldLeft` and `newLeft`)
// matched whole where they are few enough, else the change there, looked
// ahead further until it ends. None where no look ahead finds its end.
std::shared_ptr<const Stretch> StretchAt(Diff& d, const DiffAt& at, long long oldLeft, long long newLeft)
{
    for (const std::shared_ptr<const Stretch>& held : d.Matched)
        if (held && held->OldFrom == at.Old && held->NewFrom == at.New) return held;
    auto stretch = std::make_shared<Stretch>();
    stretch->OldFrom = at.Old;
    stretch->NewFrom = at.New;
    stretch->OldLine = at.OldLine;
    stretch->NewLine = at.NewLine;
    for (std::size_t ahead = d.Whole ? MostLinesMatched : FirstLookAhead;; ahead = std::min(2 * ahead, MostLinesMatched)) {
        const std::size_t oldWanted = static_cast<std::size_t>(std::min<long long>(oldLeft, static_cast<long long>(ahead)));
        const std::size_t newWanted = static_cast<std::size_t>(std::min<long long>(newLeft, static_cast<long long>(ahead)));
        LoadDiffLines(d.Old, at.Old, d.OldEnd(), oldWanted, stretch->Before);
        LoadDiffLines(d.New, at.New, d.NewEnd(), newWanted, stretch->After);
        ClassifyDiffLines(d.Old, stretch->Before, d.New, stretch->After);
        MatchDiffLines(stretch->Before, stretch->After, stretch->Kinds);
        // The lines left all in sight (or all the files still hold): matched whole.
        const bool allOld = stretch->Before.size() < oldWanted || static_cast<long long>(oldWanted) == oldLeft;
        const bool allNew = stretch->After.size() < newWanted || static_cast<long long>(newWanted) == newLeft;
        const std::size_t taken = allOld && allNew ? stretch->Kinds.size() : ChangeEnd(stretch->Kinds);
        if (taken > 0) {
            stretch->Kinds.resize(taken);
            const auto count = [&](char other) {
                return static_cast<std::size_t>(std::count_if(stretch->Kinds.begin(), stretch->Kinds.end(),
                                                              [other](char kind) { return kind != other; }));
            };
            stretch->Before.resize(count('+'));
            stretch->After.resize(count('-'));
            d.Matched[1] = std::move(d.Matched[0]);
            d.Matched[0] = stretch;
            return stretch;
        }
        if (ahead == MostLinesMatched) return nullptr;
    }
}

// The run of one kind at `at`, within its stretch.
void StretchRun(const DiffAt& at, DiffRun& run)
{
    const Stretch& stretch = *at.In;
    const char kind = stretch.Kinds[at.Op];
    std::size_t count = 0;
    while (at.Op + count < stretch.Kinds.size() && stretch.Kinds[at.Op + count] == kind) ++count;
    run.Kind = kind;
    run.Lines = static_cast<long long>(count);
    run.From = at;
    const std::size_t oldIn = at.OldIn + (kind != '+' ? count : 0);
    const std::size_t newIn = at.NewIn + (kind != '-' ? count : 0);
    run.After = InStretch(at.In, at.Op + count, oldIn, newIn);
    for (long long m = 1; m <= ContextLines; ++m)
        run.Tail[ContextLines - m] = kind == ' ' && static_cast<long long>(count) >= m ? stretch.Before[oldIn - static_cast<std::size_t>(m)].From : -1;
}

// The lines left of one side only, all taken out or all put in.
void OneSideRun(const Diff& d, const DiffAt& at, char kind, long long lines, DiffRun& run)
{
    run.Kind = kind;
    run.Lines = lines;
    run.From = at;
    run.After = at;
    run.After.In.reset();
    if (kind == '-') {
        run.After.Old = d.OldEnd();
        run.After.OldLine += lines;
    } else {
        run.After.New = d.NewEnd();
        run.After.NewLine += lines;
    }
}

// The run of lines from `at`; an equal run counted up to `most` lines.
// False at the end.
bool NextRun(Diff& d, DiffAt at, long long most, DiffRun& run)
{
    std::fill(std::begin(run.Tail), std::end(run.Tail), -1);
    for (;;) {
        switch (at.Where) {
        case Part::Start:
            if (at.Old < d.PrefixEnd) {
                run.Kind = ' ';
                run.Lines = d.PrefixLines - (at.OldLine - 1);
                run.From = at;
                run.After = MiddleStart(d);
                for (long long k = 0; k < ContextLines; ++k) run.Tail[k] = d.PrefixTail[k] >= at.Old ? d.PrefixTail[k] : -1;
                return true;
            }
            at = MiddleStart(d);
            break;
        case Part::Middle: {
            if (at.In && at.Op < at.In->Kinds.size()) {
                StretchRun(at, run);
                return true;
            }
            at.In.reset();
            const long long oldLeft = d.OldLines - (at.OldLine - d.PrefixLines - 1);
            const long long newLeft = d.NewLines - (at.NewLine - d.PrefixLines - 1);
            if (oldLeft <= 0 && newLeft <= 0) {
                at = EndStart(d, at);
                break;
            }
            if (oldLeft <= 0 || newLeft <= 0) {
                OneSideRun(d, at, oldLeft > 0 ? '-' : '+', oldLeft > 0 ? oldLeft : newLeft, run);
                return true;
            }
            if (!d.Whole && SameLinesRun(d, at, most, run)) return true;
            std::shared_ptr<const Stretch> stretch = StretchAt(d, at, oldLeft, newLeft);
            if (!stretch) {
                // No end to the change in sight: the rest taken out, then put back.
                OneSideRun(d, at, '-', oldLeft, run);
                return true;
            }
            at = InStretch(stretch, 0, 0, 0);
            break;
        }
        case Part::End:
            if (at.Old < d.Old.Size) {
                run.Kind = ' ';
                run.From = at;
                run.Lines = 0;
                // Nothing follows: more lines than part two hunks need not be counted.
                for (long long end = at.Old; end < d.Old.Size && run.Lines < std::min(most, PartingLines); ++run.Lines)
                    end = DiffLineEnd(d.Old, end, d.Old.Size);
                run.After = at;
                run.After.Where = Part::Done;
                return true;
            }
            return false;
        case Part::Done: return false;
        }
    }
}

using Output = std::function<void(std::string_view)>;

void WriteLine(DiffSource& source, char kind, long long from, long long length, const Output& out)
{
    out(std::string_view(&kind, 1));
    char last = '\0';
    while (length > 0) {
        std::string_view bytes = DiffBytesAt(source, from);
        if (bytes.empty()) break;
        if (static_cast<long long>(bytes.size()) > length) bytes = bytes.substr(0, static_cast<std::size_t>(length));
        out(bytes);
        last = bytes.back();
        from += static_cast<long long>(bytes.size());
        length -= static_cast<long long>(bytes.size());
    }
    if (last != '\n') out("\n\\ No newline at end of file\n");
}

// The first `count` lines of `run`, each with its kind first.
void WriteRunLines(Diff& d, const DiffRun& run, long long count, const Output& out)
{
    const bool newSide = run.Kind == '+';
    DiffSource& source = newSide ? d.New : d.Old;
    if (run.From.In) {
        const std::vector<DiffLine>& lines = newSide ? run.From.In->After : run.From.In->Before;
        const std::size_t first = newSide ? run.From.NewIn : run.From.OldIn;
        for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i)
            WriteLine(source, run.Kind, lines[first + i].From, lines[first + i].Length, out);
        return;
    }
    long long at = newSide ? run.From.New : run.From.Old;
    const long long limit = SideLimit(d, run.From.Where, newSide);
    for (long long i = 0; i < count; ++i) {
        const long long end = DiffLineEnd(source, at, limit);
        WriteLine(source, run.Kind, at, end - at, out);
        at = end;
    }
}

// The hunk that starts at `start`: its lines counted and, with `out`,
// written. Where it ends.
DiffAt WalkHunk(Diff& d, const DiffAt& start, const Output* out, long long& oldCount, long long& newCount)
{
    oldCount = newCount = 0;
    DiffAt at = start;
    DiffRun run, next;
    while (NextRun(d, at, PartingLines, run)) {
        long long taken = run.Lines;
        bool last = false;
        if (run.Kind == ' ' && run.Lines >= PartingLines) {
            taken = ContextLines;
            last = true;
        } else if (run.Kind == ' ' && !NextRun(d, run.After, PartingLines, next)) {
            taken = std::min(ContextLines, run.Lines);
            last = true;
        }
        if (out != nullptr) WriteRunLines(d, run, taken, *out);
        if (run.Kind != '+') oldCount += taken;
        if (run.Kind != '-') newCount += taken;
        if (last) return taken == run.Lines ? run.After : LinesInto(d, run, taken);
        at = run.After;
    }
    return at;
}

std::string Range(long long start, long long count)
{
    // An empty range names the line before it, as diff does.
    if (count == 0) return std::to_string(start - 1) + ",0";
    if (count == 1) return std::to_string(start);
    return std::to_string(start) + "," + std::to_string(count);
}

// Changes with no more than twice the context between them share a hunk.
void WriteHunks(Diff& d, const Output& out)
{
    DiffAt at;
    DiffRun run, equal;
    for (;;) {
        bool equalBefore = false, changed = false;
        while (NextRun(d, at, AllLines, run)) {
            if (run.Kind != ' ') {
                changed = true;
                break;
            }
            equal = run;
            equalBefore = true;
            at = run.After;
        }
        if (!changed) return;
        const DiffAt start = equalBefore ? LastLinesOf(d, equal, std::min(ContextLines, equal.Lines)) : run.From;
        long long oldCount, newCount;
        const DiffAt end = WalkHunk(d, start, nullptr, oldCount, newCount);
        out("@@ -" + Range(start.OldLine, oldCount) + " +" + Range(start.NewLine, newCount) + " @@\n");
        WalkHunk(d, start, &out, oldCount, newCount);
        at = end;
    }
}

std::string Label(const char* side, const std::string& shown)
{
    // A name may hold anything: its control bytes are escaped, wherever
    // the diff goes.
    const std::size_t skip = !shown.empty() && (shown[0] == '/' || shown[0] == '\\') ? 1 : 0;
    return std::string(side) + EscapeControls(shown.substr(skip));
}

}  // namespace

void WriteUnifiedDiff(const std::string& shown, const Text& oldName, const Text& newName, const Output& out)
{
    Diff d;
    OpenDiffSource(d.Old, oldName);
    OpenDiffSource(d.New, newName);
    bool nul = false;
    const bool sameBytes = ReadBothThrough(d, nul);
    const bool same = sameBytes && d.Old.There == d.New.There;
    // A file that is no text (a program file: it holds NULs) is said as
    // diff says it, never printed as lines.
    if (nul && !same) {
        out("Binary files " + (d.Old.There ? Label("a/", shown) : std::string("/dev/null")) + " and " +
            (d.New.There ? Label("b/", shown) : std::string("/dev/null")) + " differ\n");
    } else if (!same) {
        out((d.Old.There ? Label("--- a/", shown) : std::string("--- /dev/null")) + "\n");
        out((d.New.There ? Label("+++ b/", shown) : std::string("+++ /dev/null")) + "\n");
        if (!sameBytes) {
            FindCommonEnd(d);
            d.OldLines = LinesBetween(d.Old, d.PrefixEnd, d.OldEnd());
            d.NewLines = LinesBetween(d.New, d.PrefixEnd, d.NewEnd());
            d.Whole = d.OldLines <= static_cast<long long>(MostLinesMatched) && d.NewLines <= static_cast<long long>(MostLinesMatched);
            WriteHunks(d, out);
        }
    }
    CloseDiffSource(d.Old);
    CloseDiffSource(d.New);
}

std::string UnifiedDiff(const std::string& shown, const Text& oldName, const Text& newName)
{
    std::string diff;
    WriteUnifiedDiff(shown, oldName, newName, [&diff](std::string_view piece) { diff.append(piece); });
    return diff;
}
