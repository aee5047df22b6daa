// The real program on a terminal of 24 rows, as xterm and PuTTY open: a
// window onto the 80 x 25 screen that keeps the cursor's row in view, a whole
// session through it, and resizes to the full height and back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lord_folder.h"
#include "pty_session.h"
#include "scripted_run.h"
#include "support/text_routines.h"

namespace {

const std::string Title = "              -=-=-=-= Zorla's Bistro CONFIG V1.2 =-=-=-=-";

std::vector<std::string> Rows(const PtySession& terminal, int count)
{
    std::vector<std::string> rows;
    for (int row = 1; row <= count; ++row) rows.push_back(RowText(terminal, row));
    return rows;
}

// What the program asks is in view: the row the cursor is on starts with
// `prompt`, and the row above it with `question` when there is one.
bool AskedAtCursor(const PtySession& terminal, const std::string& prompt, const std::string& question)
{
    const int row = CursorAt(terminal).Row;
    return RowText(terminal, row).starts_with(prompt) &&
           (question.empty() || (row > 1 && RowText(terminal, row - 1).starts_with(question)));
}

bool WaitAtCursor(PtySession& terminal, const std::string& prompt, const std::string& question = "")
{
    return WaitUntil(terminal, [&](const PtySession& t) { return AskedAtCursor(t, prompt, question); });
}

// The menu whole in the window. Drawn after a screen whose cursor was on
// the last row, it stands one row higher: the window keeps its place while
// the cursor stays within it, and only the menu's blank first row is out of view.
bool MenuWaiting(const PtySession& terminal)
{
    const CursorPlace cursor = CursorAt(terminal);
    const int title = cursor.Row - 10;
    return title >= 2 && RowText(terminal, title) == Title && RowText(terminal, cursor.Row) == "  Your Choice?" &&
           cursor.Column == 16;
}

// Other doors listed before the add-on, enough for the examining lines to
// run past the bottom of the screen.
std::string LongList()
{
    std::string list = ";Doors of the Dragon's Lair\r\n";
    for (int n = 1; n <= 15; ++n) list += "C:\\DOOR" + std::to_string(n) + ".EXE\r\n`2Door " + std::to_string(n) + "\r\n";
    return list;
}

struct ShortWindowPty : ::testing::Test {
    TempDir ProgramFolder;
    LordFolder Lord;
    PtySession Terminal{80, 24};

    std::string Folder() const { return std::filesystem::canonical(ProgramFolder.Path).string() + "/"; }
    std::string LordDirectory() const { return std::filesystem::canonical(Lord.Folder.Path).string() + "/"; }

    void Start() { StartProgram(Terminal, CopyProgramInto(ProgramFolder.Path), ProgramFolder.Path); }

    // From the menu to Install's question whether to announce the add-on.
    // The examining lines have run past the screen's last row by then.
    void InstallUpToTheAnnouncement()
    {
        SendKeys(Terminal, "i");
        ASSERT_TRUE(WaitUntil(Terminal, [](const PtySession& t) { return HasRow(t, "  Please specify which directory LORD.EXE is in."); }))
            << TerminalDump(Terminal);
        SendKeys(Terminal, LordDirectory() + "\r");
        ASSERT_TRUE(WaitAtCursor(Terminal, "  Choice [Y] :", "  May I announce")) << TerminalDump(Terminal);
    }
};

TEST_F(ShortWindowPty, MenuReadsAsOnAFullScreen)
{
    Start();
    ASSERT_TRUE(WaitUntil(Terminal, MenuWaiting)) << TerminalDump(Terminal);
    EXPECT_EQ(CursorAt(Terminal).Row, 13) << "a fresh start shows the screen from its first row";
    EXPECT_EQ(RowText(Terminal, 5), "  (I)nstall Zorla's Bistro to LORD");
    EXPECT_EQ(RowText(Terminal, 8), "  (Q)uit To Dos");
    EXPECT_EQ(RowText(Terminal, 10), "  Current Directory is :" + Folder());
    for (int row = 14; row <= 24; ++row) EXPECT_EQ(RowText(Terminal, row), "") << "row " << row << TerminalDump(Terminal);
    EXPECT_EQ(TerminalDump(Terminal).find("80 x 25"), std::string::npos) << "no message about the size";

    SendKeys(Terminal, "q");
    EXPECT_EQ(Describe(WaitForExit(Terminal)), "exit code 0") << TerminalDump(Terminal);
    EXPECT_EQ(TerminalRestoreProblems(Terminal), "") << TerminalDump(Terminal);
    EXPECT_EQ(FindRow(Terminal, "loading......."), 1) << TerminalDump(Terminal);
}

TEST_F(ShortWindowPty, ConfigureInstallAndUninstallWithEveryPromptInView)
{
    Lord.Write("3RDPARTY.DAT", LongList());
    Lord.Write("LOGNOW.TXT", "news\r\n");
    Lord.Write("bar.txt", BoardOfLines(18));
    Start();
    ASSERT_TRUE(WaitUntil(Terminal, MenuWaiting)) << TerminalDump(Terminal);

    SendKeys(Terminal, "c");
    ASSERT_TRUE(WaitAtCursor(Terminal, "  :", "  Please enter the name of your BBS")) << TerminalDump(Terminal);
    SendKeys(Terminal, "the dragon's lair\r");
    ASSERT_TRUE(WaitAtCursor(Terminal, "  :", "  Please enter the name of the SysOP on The Dragon's Lair")) << TerminalDump(Terminal);
    SendKeys(Terminal, "joe sysop\r");
    ASSERT_TRUE(WaitAtCursor(Terminal, "  Would you like clean mode ON (Y/n) ?")) << TerminalDump(Terminal);
    SendKeys(Terminal, "n");
    ASSERT_TRUE(WaitUntil(Terminal, MenuWaiting)) << TerminalDump(Terminal);

    ASSERT_NO_FATAL_FAILURE(InstallUpToTheAnnouncement());
    // The window shows the screen's bottom rows, the question on the terminal's last row.
    EXPECT_EQ(CursorAt(Terminal).Row, 24) << TerminalDump(Terminal);
    SendKeys(Terminal, "\r");
    ASSERT_TRUE(WaitUntil(Terminal, [](const PtySession& t) { return HasRow(t, "  Successfully installed Zorla's Bistro."); }))
        << TerminalDump(Terminal);
    SendKeys(Terminal, " ");
    ASSERT_TRUE(WaitUntil(Terminal, MenuWaiting)) << TerminalDump(Terminal);
    EXPECT_EQ(RowText(Terminal, CursorAt(Terminal).Row - 2), "  Path to LORD set to  :" + LordDirectory())
        << TerminalDump(Terminal);
    EXPECT_EQ(Lord.Read("3RDPARTY.DAT"), LongList() + Folder() + "ZORLA.EXE *\r\n`5Zorla's Bistro`2\r\n");

    // The configuration names LORD's folder on its second line; named as the
    // program's folder, the list is asked for in the line editor.
    const std::filesystem::path configuration = ProgramFolder.Path / "ZORLACFG.CFG";
    std::string lines = ReadFileBytes(configuration);
    const std::size_t second = lines.find("\r\n") + 2;
    lines.replace(second, lines.find("\r\n", second) - second, Folder());
    WriteFileBytes(configuration, lines);
    SendKeys(Terminal, "u");
    ASSERT_TRUE(WaitUntil(Terminal, [](const PtySession& t) { return HasRow(t, "  Please specify which directory 3RDPARTY.DAT is in."); }))
        << TerminalDump(Terminal);
    ASSERT_TRUE(WaitAtCursor(Terminal, "  Directory :")) << TerminalDump(Terminal);
    SendKeys(Terminal, LordDirectory() + "\r");
    ASSERT_TRUE(WaitUntil(Terminal, [](const PtySession& t) { return HasRow(t, "  Zorla's Bistro was successfully un-installed."); }))
        << TerminalDump(Terminal);
    SendKeys(Terminal, " ");
    ASSERT_TRUE(WaitUntil(Terminal, [](const PtySession& t) { return HasRow(t, " Press \"$\" to delete."); }))
        << TerminalDump(Terminal);
    SendKeys(Terminal, "n");
    ASSERT_TRUE(WaitUntil(Terminal, MenuWaiting)) << TerminalDump(Terminal);
    EXPECT_EQ(Lord.Read("3RDPARTY.DAT"), LongList());

    SendKeys(Terminal, "q");
    EXPECT_EQ(Describe(WaitForExit(Terminal)), "exit code 0") << TerminalDump(Terminal);
    EXPECT_EQ(TerminalRestoreProblems(Terminal), "") << TerminalDump(Terminal);
}

// At the announcement question the cursor is on the screen's last row: the
// full height shows all 25 rows, and back at 24 the window shows the 24
// rows that hold the cursor, each redrawn whole.
TEST_F(ShortWindowPty, ResizeToTheFullHeightAndBackRedrawsTheWindow)
{
    Lord.Write("3RDPARTY.DAT", LongList());
    Start();
    ASSERT_TRUE(WaitUntil(Terminal, MenuWaiting)) << TerminalDump(Terminal);
    SendKeys(Terminal, "cthe dragon's lair\rjoe sysop\rn");
    ASSERT_TRUE(WaitUntil(Terminal, MenuWaiting)) << TerminalDump(Terminal);
    ASSERT_NO_FATAL_FAILURE(InstallUpToTheAnnouncement());
    const std::vector<std::string> window = Rows(Terminal, 24);

    ResizeTerminal(Terminal, 80, 25);
    ASSERT_TRUE(WaitUntil(Terminal, [&](const PtySession& t) {
        const std::vector<std::string> rows = Rows(t, 25);
        return std::vector<std::string>(rows.begin() + 1, rows.end()) == window && CursorAt(t).Row == 25;
    })) << "the row above the window comes into view" << TerminalDump(Terminal);

    ResizeTerminal(Terminal, 80, 24);
    ASSERT_TRUE(WaitUntil(Terminal, [&](const PtySession& t) { return Rows(t, 24) == window && CursorAt(t).Row == 24; }))
        << TerminalDump(Terminal);

    SendKeys(Terminal, "n");
    ASSERT_TRUE(WaitUntil(Terminal, [](const PtySession& t) { return HasRow(t, "  Successfully installed Zorla's Bistro."); }))
        << TerminalDump(Terminal);
    SendKeys(Terminal, " ");
    ASSERT_TRUE(WaitUntil(Terminal, MenuWaiting)) << TerminalDump(Terminal);
    SendKeys(Terminal, "q");
    EXPECT_EQ(Describe(WaitForExit(Terminal)), "exit code 0") << TerminalDump(Terminal);
    EXPECT_EQ(TerminalRestoreProblems(Terminal), "") << TerminalDump(Terminal);
}

}  // namespace
