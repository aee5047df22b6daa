// The unified diff of two files, for the kinds of change the program makes.
#include <gtest/gtest.h>

#include <optional>

#include "scripted_run.h"
#include "support/file_diff.h"

namespace {

struct DiffCase {
    const char* Name;
    std::optional<std::string> Old, New;  // nullopt: no such file
    std::string Hunks;                    // what follows the two header lines
};
void PrintTo(const DiffCase& c, std::ostream* out) { *out << c.Name; }
struct FileDiff : ::testing::TestWithParam<DiffCase> {};

TEST_P(FileDiff, ShowsTheChangeWithThreeLinesOfContext)
{
    const DiffCase& c = GetParam();
    TempDir folder;
    if (c.Old) WriteFileBytes(folder.Path / "old", *c.Old);
    if (c.New) WriteFileBytes(folder.Path / "new", *c.New);
    const std::string diff = UnifiedDiff("/lord/F.TXT", ProgramBytes(folder.Path / "old"), ProgramBytes(folder.Path / "new"));
    if (c.Hunks.empty()) {
        EXPECT_EQ(diff, "");
        return;
    }
    const std::string header = std::string(c.Old ? "--- a/lord/F.TXT\n" : "--- /dev/null\n") +
                               (c.New ? "+++ b/lord/F.TXT\n" : "+++ /dev/null\n");
    EXPECT_EQ(diff, header + c.Hunks);
}

std::string Numbered(int from, int to)
{
    std::string lines;
    for (int i = from; i <= to; ++i) lines += std::to_string(i) + "\r\n";
    return lines;
}

INSTANTIATE_TEST_SUITE_P(
    Changes, FileDiff,
    ::testing::Values(
        DiffCase{"Same", Numbered(1, 9), Numbered(1, 9), ""},
        DiffCase{"Appended", Numbered(1, 9), Numbered(1, 11), "@@ -7,3 +7,5 @@\n 7\r\n 8\r\n 9\r\n+10\r\n+11\r\n"},
        DiffCase{"RemovedInTheMiddle", Numbered(1, 12), Numbered(1, 5) + Numbered(8, 12),
                 "@@ -3,8 +3,6 @@\n 3\r\n 4\r\n 5\r\n-6\r\n-7\r\n 8\r\n 9\r\n 10\r\n"},
        // Changes far apart: a hunk each; near: one hunk.
        DiffCase{"TwoHunks", Numbered(1, 20), "x\r\n" + Numbered(2, 19) + "y\r\n",
                 "@@ -1,4 +1,4 @@\n-1\r\n+x\r\n 2\r\n 3\r\n 4\r\n@@ -17,4 +17,4 @@\n 17\r\n 18\r\n 19\r\n-20\r\n+y\r\n"},
        DiffCase{"OneHunkForNearChanges", Numbered(1, 8), "x\r\n" + Numbered(2, 7) + "y\r\n",
                 "@@ -1,8 +1,8 @@\n-1\r\n+x\r\n 2\r\n 3\r\n 4\r\n 5\r\n 6\r\n 7\r\n-8\r\n+y\r\n"},
        DiffCase{"Rotated", Numbered(1, 4), Numbered(3, 4) + "new\r\n",
                 "@@ -1,4 +1,3 @@\n-1\r\n-2\r\n 3\r\n 4\r\n+new\r\n"},
        DiffCase{"Made", std::nullopt, "a\r\nON", "@@ -0,0 +1,2 @@\n+a\r\n+ON\n\\ No newline at end of file\n"},
        DiffCase{"Deleted", "one\n", std::nullopt, "@@ -1 +0,0 @@\n-one\n"},
        DiffCase{"LastLineEnded", "a\r\nON", "a\r\nON\r\n",
                 "@@ -1,2 +1,2 @@\n a\r\n-ON\n\\ No newline at end of file\n+ON\r\n"}),
    [](const ::testing::TestParamInfo<DiffCase>& info) { return std::string(info.param.Name); });

}  // namespace
