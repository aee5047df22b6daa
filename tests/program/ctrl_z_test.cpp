// A DOS text file ends at the first Ctrl-Z in its last 128 bytes: what
// stands after that mark is no part of it. Install appends after the text,
// never bringing the hidden bytes back to life as lines of LORD's list or
// news.
#include <gtest/gtest.h>

#include "command_run.h"
#include "lord_folder.h"

namespace {

struct CtrlZCase {
    const char* Name;
    std::string List;
    std::string News;
    std::string ListAfter;  // before the add-on's entry
    std::string NewsAfter;  // before the opening's two lines
};
void PrintTo(const CtrlZCase& c, std::ostream* out) { *out << c.Name; }

struct CtrlZMark : ::testing::TestWithParam<CtrlZCase> {
    TempDir ProgramFolder;
    LordFolder Lord;
    ProgramRun Program{ProgramFolder.Path};
};

TEST_P(CtrlZMark, InstallAppendsWhereTheTextEnds)
{
    const CtrlZCase& c = GetParam();
    Lord.Write("3RDPARTY.DAT", c.List);
    Lord.Write("LOGNOW.TXT", c.News);
    const CommandResult result =
        RunWords(Program, {"install", Lord.Slash(), "--bbs", "b", "--sysop", "s", "--clean"});
    ASSERT_EQ(result.ExitCode, 0) << result.Errors;
    const std::string entry = ProgramFolder.Slash() + "ZORLA.EXE *\r\n`5Zorla's Bistro`2\r\n";
    EXPECT_EQ(Lord.Read("3RDPARTY.DAT"), c.ListAfter + entry);
    const std::string news = Lord.Read("LOGNOW.TXT");
    EXPECT_EQ(news.substr(0, c.NewsAfter.size()), c.NewsAfter);
    EXPECT_NE(news.find("Zorla"), std::string::npos);
    // The list scanned ends at the mark, so one install makes one entry
    // and a second finds it.
    EXPECT_EQ(RunWords(Program, {"install", Lord.Slash()}).Out.find("entry added"), std::string::npos);
}

const std::string HiddenEntry = "C:\\OLD\\ZORLA.EXE *\r\n`5Zorla's Bistro`2\r\n";

INSTANTIATE_TEST_SUITE_P(
    TextEnds, CtrlZMark,
    ::testing::Values(CtrlZCase{"HiddenEntryAfterTheMark", ";c\r\nA\r\nB\r\n\x1A" + HiddenEntry, "a\r\n", ";c\r\nA\r\nB\r\n", "a\r\n"},
                      CtrlZCase{"TwoMarksAndALine", ";c\r\nA\r\nB\x1A\x1A\r\nX\r\n", "a\x1A" "b\r\n\x1A", ";c\r\nA\r\nB\r\n", "a\r\n"},
                      CtrlZCase{"MarkAtTheEnd", ";c\r\nA\r\nB\r\n\x1A", "news\r\n\x1A", ";c\r\nA\r\nB\r\n", "news\r\n"}),
    [](const ::testing::TestParamInfo<CtrlZCase>& info) { return std::string(info.param.Name); });

}  // namespace
