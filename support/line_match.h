// The lines of two stretches of files matched for the diff: each line known
// by where it stands, its length and a hash of its bytes, never the bytes;
// two lines are taken as the same only once their bytes have been compared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/diff_source.h"

struct DiffLine {
    long long From = 0;
    long long Length = 0;  // with its line feed, where it has one
    std::uint64_t Hash = 0;
    std::uint32_t Class = 0;  // an old and a new line share one exactly when they hold the same bytes
};

// Up to `most` lines of `source` from `at` (a line's start), none that
// starts at `limit` or after; hashed as they are read.
void LoadDiffLines(DiffSource& source, long long at, long long limit, std::size_t most, std::vector<DiffLine>& lines);

// Gives every line of `before` (of `oldSource`) and of `after` (of
// `newSource`) its class.
void ClassifyDiffLines(DiffSource& oldSource, std::vector<DiffLine>& before, DiffSource& newSource,
                       std::vector<DiffLine>& after);

// What each line is, in order: ' ' in both, '-' in `before` only, '+' in
// `after` only; matched by their longest common subsequence, and where two
// ways match as many, the old line taken out first. `before` and `after`
// are classified, and `before.size() * after.size()` is at most a few
// million.
void MatchDiffLines(const std::vector<DiffLine>& before, const std::vector<DiffLine>& after, std::vector<char>& kinds);
