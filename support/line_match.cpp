// Lines hashed as they are read, put into classes by comparing the bytes of
// an old and a new line whose lengths and hashes agree, and matched by the
// longest common subsequence with a bit a pair of lines for the way back.
#include "support/line_match.h"

#include <algorithm>
#include <unordered_map>

void LoadDiffLines(DiffSource& source, long long at, long long limit, std::size_t most, std::vector<DiffLine>& lines)
{
    lines.clear();
    while (lines.size() < most && at < limit) {
        DiffLine line;
        line.From = at;
        std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
        bool ended = false;
        while (!ended && at < limit) {
            std::string_view bytes = DiffBytesAt(source, at);
            if (bytes.empty()) break;
            if (static_cast<long long>(bytes.size()) > limit - at) bytes = bytes.substr(0, static_cast<std::size_t>(limit - at));
            std::size_t taken = 0;
            while (taken < bytes.size()) {
                const char c = bytes[taken++];
                hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
                if (c == '\n') {
                    ended = true;
                    break;
                }
            }
            at += static_cast<long long>(taken);
        }
        line.Length = at - line.From;
        line.Hash = hash;
        if (line.Length == 0) break;  // the file holds fewer bytes than it said
        lines.push_back(line);
    }
}

static std::uint64_t KeyOf(const DiffLine& line)
{
    return line.Hash ^ (static_cast<std::uint64_t>(line.Length) * 0x9E3779B97F4A7C15ull);
}

static bool SameLine(DiffSource& oldSource, const DiffLine& old, DiffSource& newSource, const DiffLine& line)
{
    return old.Length == line.Length && old.Hash == line.Hash &&
           SameDiffBytes(oldSource, old.From, newSource, line.From, line.Length);
}

void ClassifyDiffLines(DiffSource& oldSource, std::vector<DiffLine>& before, DiffSource& newSource,
                       std::vector<DiffLine>& after)
{
    // The old lines of one key: those that no new line has matched yet, and
    // the classes found, each with one old line that stands for it. Every
    // comparison is of an old line with a new one: each file is then read
    // forward within a line, whatever their lengths.
    struct Key {
        std::vector<std::uint32_t> Unsorted;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> Classes;  // class, old line
    };
    std::unordered_map<std::uint64_t, Key> keys;
    std::uint32_t next = 1;
    for (std::uint32_t i = 0; i < before.size(); ++i) {
        before[i].Class = next++;
        keys[KeyOf(before[i])].Unsorted.push_back(i);
    }
    for (DiffLine& line : after) {
        const auto found = keys.find(KeyOf(line));
        line.Class = 0;
        if (found != keys.end()) {
            Key& key = found->second;
            for (const auto& [kind, old] : key.Classes)
                if (SameLine(oldSource, before[old], newSource, line)) {
                    line.Class = kind;
                    break;
                }
            // A line unlike every class so far: the old lines like it, if
            // any, make a class of their own, all of them at once.
            if (line.Class == 0) {
                std::uint32_t kind = 0;
                for (auto it = key.Unsorted.begin(); it != key.Unsorted.end();) {
                    if (!SameLine(oldSource, before[*it], newSource, line)) {
                        ++it;
                        continue;
                    }
                    if (kind == 0) {
                        kind = next++;
                        key.Classes.push_back({kind, *it});
                    }
                    before[*it].Class = kind;
                    it = key.Unsorted.erase(it);
                }
                line.Class = kind;
            }
        }
        if (line.Class == 0) line.Class = next++;
    }
}

void MatchDiffLines(const std::vector<DiffLine>& before, const std::vector<DiffLine>& after, std::vector<char>& kinds)
{
    kinds.clear();
    const std::size_t rows = before.size();
    const std::size_t columns = after.size();
    if (rows == 0 || columns == 0) {
        kinds.assign(rows, '-');
        kinds.insert(kinds.end(), columns, '+');
        return;
    }
    // common[i][j], the longest common subsequence of before[i..] and
    // after[j..], a row at a time from the last; kept of each pair that
    // differs is only whether the way back takes the old line out first.
    std::vector<std::uint32_t> below(columns + 1, 0), row(columns + 1, 0);
    std::vector<std::uint64_t> oldFirst((rows * columns + 63) / 64, 0);
    for (std::size_t i = rows; i-- > 0;) {
        row[columns] = 0;
        for (std::size_t j = columns; j-- > 0;) {
            if (before[i].Class == after[j].Class) {
                row[j] = below[j + 1] + 1;
                continue;
            }
            const std::uint32_t down = below[j], right = row[j + 1];
            row[j] = std::max(down, right);
            if (down >= right) {
                const std::size_t bit = i * columns + j;
                oldFirst[bit / 64] |= std::uint64_t{1} << (bit % 64);
            }
        }
        std::swap(below, row);
    }
    std::size_t i = 0, j = 0;
    while (i < rows && j < columns) {
        const std::size_t bit = i * columns + j;
        if (before[i].Class == after[j].Class) {
            kinds.push_back(' ');
            ++i;
            ++j;
        } else if ((oldFirst[bit / 64] >> (bit % 64)) & 1) {
            kinds.push_back('-');
            ++i;
        } else {
            kinds.push_back('+');
            ++j;
        }
    }
    kinds.insert(kinds.end(), rows - i, '-');
    kinds.insert(kinds.end(), columns - j, '+');
}
