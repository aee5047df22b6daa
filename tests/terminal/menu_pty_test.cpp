// The real program on a real terminal: the main menu as the SysOp sees it,
// and every way out giving the terminal back with the final screen below.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "pty_session.h"
#include "scripted_run.h"

namespace {

// What the SysOp's shell showed before the program took the terminal over.
const std::string ShellLine = "sysop@bbs:~$ ./zorlacfg.exe";

// PC colour numbers.
constexpr int Black = 0, Green = 2, Magenta = 5, LightGreen = 10, White = 15;

const std::string Title = "              -=-=-=-= Zorla's Bistro CONFIG V1.2 =-=-=-=-";

// The menu is whole once the cursor waits behind the prompt.
bool MenuWaiting(const PtySession& terminal)
{
    const CursorPlace cursor = CursorAt(terminal);
    return RowText(terminal, 13) == "  Your Choice?" && cursor.Column == 16 && cursor.Row == 13;
}

std::string ScreenText(const PtySession& terminal)
{
    std::string text;
    for (int row = 1; row <= 25; ++row) text += RowText(terminal, row) + "\n";
    return text;
}

struct MenuPty : ::testing::Test {
    TempDir ProgramFolder;  // where the SysOp unpacked the program
    TempDir Home;           // where the SysOp types the command: not the program's folder
    PtySession Terminal;

    std::string Folder() const { return std::filesystem::canonical(ProgramFolder.Path).string() + "/"; }

    void Start()
    {
        ShowBeforeStart(Terminal, ShellLine + "\r\n");
        StartProgram(Terminal, CopyProgramInto(ProgramFolder.Path), Home.Path);
    }

    bool MenuShown(const PtySession& terminal) const
    {
        return MenuWaiting(terminal) && RowText(terminal, 3) == Title &&
               RowText(terminal, 5) == "  (I)nstall Zorla's Bistro to LORD" &&
               RowText(terminal, 8) == "  (Q)uit To Dos" &&
               RowText(terminal, 10) == "  Current Directory is :" + Folder() &&
               RowText(terminal, 11).starts_with("  Path to LORD set to  :");
    }

    // The terminal as it must be after any end: modes, screen, cursor and
    // colours back, and the user's own screen on top.
    void ExpectTerminalGivenBack()
    {
        EXPECT_EQ(TerminalRestoreProblems(Terminal), "") << TerminalDump(Terminal);
        EXPECT_EQ(RowText(Terminal, 1), ShellLine) << "the user's screen comes back" << TerminalDump(Terminal);
    }
};

// A stretch of a row in one foreground colour.
struct Span {
    std::string Text;
    int Foreground;
};

char ColourDigit(int colour)
{
    if (colour == -1) return 'd';  // the terminal's default colour
    if (colour < 0) return '?';    // none of the sixteen
    return "0123456789ABCDEF"[colour];
}

// One character per column: the foreground as a hex digit, '.' on blanks,
// whose foreground nobody sees. A mismatch shows where the colour goes wrong.
std::string ForegroundMap(const PtySession& terminal, int row)
{
    std::string map;
    for (int column = 1; column <= 80; ++column)
        map += CharAt(terminal, column, row) == U' ' ? '.' : ColourDigit(ForegroundAt(terminal, column, row));
    return map;
}

std::string BackgroundMap(const PtySession& terminal, int row)
{
    std::string map;
    for (int column = 1; column <= 80; ++column) map += ColourDigit(BackgroundAt(terminal, column, row));
    return map;
}

void ExpectRow(const PtySession& terminal, int row, const std::vector<Span>& spans)
{
    std::string text, foregrounds;
    for (const Span& span : spans) {
        text += span.Text;
        for (char c : span.Text) foregrounds += c == ' ' ? '.' : ColourDigit(span.Foreground);
    }
    foregrounds.resize(80, '.');
    const std::size_t end = text.find_last_not_of(' ');
    text = end == std::string::npos ? "" : text.substr(0, end + 1);
    EXPECT_EQ(RowText(terminal, row), text) << "row " << row;
    EXPECT_EQ(ForegroundMap(terminal, row), foregrounds) << "foregrounds of row " << row;
}

TEST_F(MenuPty, MenuShowsEveryCellInItsColoursAndQuitLeavesTheLoadingLine)
{
    Start();
    ASSERT_TRUE(WaitUntil(Terminal, MenuWaiting)) << TerminalDump(Terminal);
    EXPECT_TRUE(Terminal.CursorVisible);
    EXPECT_TRUE(Terminal.AlternateScreen) << "the program owns the whole terminal";

    const std::vector<Span> noChoice;
    ExpectRow(Terminal, 1, noChoice);
    ExpectRow(Terminal, 2, noChoice);
    ExpectRow(Terminal, 3,
              {{"              -=-=-=-= ", Green},
               {"Zorla's Bistro ", Magenta},
               {"CONFIG ", LightGreen},
               {"V1.2", White},
               {" =-=-=-=-", Green}});
    ExpectRow(Terminal, 4, noChoice);
    const auto choice = [](const char* letter, const char* rest) {
        return std::vector<Span>{{"  (", LightGreen}, {letter, White}, {")", LightGreen}, {rest, Green}};
    };
    ExpectRow(Terminal, 5, choice("I", "nstall Zorla's Bistro to LORD "));
    ExpectRow(Terminal, 6, choice("U", "ninstall Zorla's Bistro from LORD"));
    ExpectRow(Terminal, 7, choice("C", "Configure"));
    ExpectRow(Terminal, 8, choice("Q", "uit To Dos"));
    ExpectRow(Terminal, 9, noChoice);
    // No configuration file yet: LORD is looked for in the program's folder.
    ExpectRow(Terminal, 10, {{"  Current Directory is :", LightGreen}, {Folder(), White}});
    ExpectRow(Terminal, 11, {{"  Path to LORD set to  :", LightGreen}, {Folder(), White}});
    ExpectRow(Terminal, 12, noChoice);
    ExpectRow(Terminal, 13, {{"  Your Choice? ", Green}});
    // `r0 then `c: the whole screen is black, never the terminal's default.
    for (int row = 1; row <= 25; ++row)
        EXPECT_EQ(BackgroundMap(Terminal, row), std::string(80, ColourDigit(Black))) << "backgrounds of row " << row;

    SendKeys(Terminal, "q");
    EXPECT_EQ(Describe(WaitForExit(Terminal)), "exit code 0") << TerminalDump(Terminal);
    ExpectTerminalGivenBack();
    // The screen saved after the loading line, below the user's screen.
    EXPECT_EQ(FindRow(Terminal, "loading......."), 2) << TerminalDump(Terminal);
}

// Keys typed at the menu that must end the program as Quit does.
struct QuitCase {
    const char* Name;
    const char* Typed;
};
void PrintTo(const QuitCase& c, std::ostream* out) { *out << c.Name; }

struct MenuPtyQuit : MenuPty, ::testing::WithParamInterface<QuitCase> {};

TEST_P(MenuPtyQuit, EndsWithCodeZeroAndTheLoadingLine)
{
    Start();
    ASSERT_TRUE(WaitUntil(Terminal, MenuWaiting)) << TerminalDump(Terminal);
    SendKeys(Terminal, GetParam().Typed);
    EXPECT_EQ(Describe(WaitForExit(Terminal)), "exit code 0") << TerminalDump(Terminal);
    ExpectTerminalGivenBack();
    EXPECT_EQ(FindRow(Terminal, "loading......."), 2) << TerminalDump(Terminal);
}

INSTANTIATE_TEST_SUITE_P(
    MenuPtyKeys, MenuPtyQuit,
    ::testing::Values(QuitCase{"UpperCaseQ", "Q"},
                      // Page Down reaches the menu as 0 and then 81, the code of Q.
                      QuitCase{"PageDown", "\x1b[6~"},
                      // Keys that are no choice only draw the menu again.
                      QuitCase{"EnterDigitAndLetterThenQ", "\r7xq"},
                      // Sequences that are no key are dropped whole; the q
                      // right behind them in the same read still counts. A
                      // final byte that leaked out as c or u would start an
                      // action instead.
                      QuitCase{"UnknownTildeKeyThenQ", "\x1b[99~q"},
                      QuitCase{"UnknownFinalLetterThenQ", "\x1b[1;2;3Xq"},
                      QuitCase{"UnknownFinalCThenQ", "\x1b[1;2;3cq"},
                      QuitCase{"KittyCtrlAThenQ", "\x1b[97;5uq"},
                      QuitCase{"LongUnknownSequenceThenQ", "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18uq"}),
    [](const ::testing::TestParamInfo<QuitCase>& info) { return std::string(info.param.Name); });

TEST_F(MenuPty, CtrlCStopsWithCode255AndLeavesTheMenuWithCaretC)
{
    Start();
    ASSERT_TRUE(WaitUntil(Terminal, MenuWaiting)) << TerminalDump(Terminal);
    SendKeys(Terminal, "\x03");
    EXPECT_EQ(Describe(WaitForExit(Terminal)), "exit code 255") << TerminalDump(Terminal);
    ExpectTerminalGivenBack();
    // The final screen through the cursor's row, below the user's line.
    EXPECT_EQ(FindRow(Terminal, Title), 4) << TerminalDump(Terminal);
    EXPECT_EQ(FindRow(Terminal, "  Your Choice? ^C"), 14) << TerminalDump(Terminal);
}

TEST_F(MenuPty, PageUpStartsInstallWhichAsksForConfigureFirst)
{
    Start();
    ASSERT_TRUE(WaitUntil(Terminal, MenuWaiting)) << TerminalDump(Terminal);
    // Page Up reaches the menu as 0 and then 73, the code of I.
    SendKeys(Terminal, "\x1b[5~");
    ASSERT_TRUE(WaitForRow(Terminal, "<MORE>")) << TerminalDump(Terminal);
    EXPECT_EQ(RowText(Terminal, 3), Title);
    EXPECT_EQ(RowText(Terminal, 5), "  Please configure setup first!") << TerminalDump(Terminal);
    EXPECT_EQ(FindRow(Terminal, "<MORE>"), 7) << TerminalDump(Terminal);

    // One key answers <MORE>; the menu is back and waits for a choice.
    SendKeys(Terminal, " ");
    ASSERT_TRUE(WaitUntil(Terminal, [&](const PtySession& t) { return MenuShown(t); })) << TerminalDump(Terminal);
    SendKeys(Terminal, "q");
    EXPECT_EQ(Describe(WaitForExit(Terminal)), "exit code 0") << TerminalDump(Terminal);
    ExpectTerminalGivenBack();
}

// A SysOp's kill or a dropped line while the menu waits.
struct MenuPtySignal : MenuPty, ::testing::WithParamInterface<int> {};

TEST_P(MenuPtySignal, GivesTheTerminalBackAndDiesOfTheSignal)
{
    const int signal = GetParam();
    Start();
    ASSERT_TRUE(WaitUntil(Terminal, MenuWaiting)) << TerminalDump(Terminal);
    SendSignal(Terminal, signal);
    const ExitStatus status = WaitForExit(Terminal);
    EXPECT_TRUE(status.Signal == signal || (status.Ended && status.Code == 128 + signal))
        << Describe(status) << TerminalDump(Terminal);
    ExpectTerminalGivenBack();
    EXPECT_EQ(FindRow(Terminal, "  Your Choice?"), 14) << "the menu stays readable" << TerminalDump(Terminal);
}

INSTANTIATE_TEST_SUITE_P(MenuPtySignals, MenuPtySignal, ::testing::Values(SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGTERM ? "Terminate" : "HangUp");
                         });

TEST_F(MenuPty, TerminalClosedUnderTheMenuEndsTheProgram)
{
    Start();
    ASSERT_TRUE(WaitUntil(Terminal, MenuWaiting)) << TerminalDump(Terminal);
    HangUp(Terminal);
    // Nothing can be shown any more; what matters is that it ends, as on a
    // hang-up signal or as at the end of input, and neither waits nor spins.
    const ExitStatus status = WaitForExit(Terminal);
    EXPECT_TRUE(status.Signal == SIGHUP || (status.Ended && (status.Code == 255 || status.Code == 128 + SIGHUP)))
        << Describe(status);
}

TEST_F(MenuPty, TooSmallWindowSaysWhatSizeItNeedsAndTheMenuComesBackWhenEnlarged)
{
    Start();
    ASSERT_TRUE(WaitUntil(Terminal, MenuWaiting)) << TerminalDump(Terminal);
    ResizeTerminal(Terminal, 60, 20);
    ASSERT_TRUE(WaitUntil(Terminal, [](const PtySession& t) {
        const std::string text = ScreenText(t);
        return !HasRow(t, "  Your Choice?") && text.find("at least 80 x 20") != std::string::npos &&
               text.find("60 x 20") != std::string::npos;
    })) << TerminalDump(Terminal);

    // The emulator has lost what did not fit: only a full redraw brings it back.
    ResizeTerminal(Terminal, 80, 25);
    ASSERT_TRUE(WaitUntil(Terminal, [&](const PtySession& t) { return MenuShown(t); })) << TerminalDump(Terminal);
    SendKeys(Terminal, "q");
    EXPECT_EQ(Describe(WaitForExit(Terminal)), "exit code 0") << TerminalDump(Terminal);
    ExpectTerminalGivenBack();
}

// A configuration file left by an earlier install: its second line (the
// only line of a file of one) is where LORD is looked for, whatever line
// ends it has.
struct PresetCase {
    const char* Name;
    const char* Contents;
};
void PrintTo(const PresetCase& c, std::ostream* out) { *out << c.Name; }

struct MenuPtyPreset : MenuPty, ::testing::WithParamInterface<PresetCase> {};

TEST_P(MenuPtyPreset, TheConfigurationsLordFolderIsThePathToLord)
{
    WriteFileBytes(ProgramFolder.Path / "ZORLACFG.CFG", GetParam().Contents);
    Start();
    ASSERT_TRUE(WaitUntil(Terminal, MenuWaiting)) << TerminalDump(Terminal);
    EXPECT_EQ(RowText(Terminal, 10), "  Current Directory is :" + Folder());
    EXPECT_EQ(RowText(Terminal, 11), "  Path to LORD set to  :/some/where/") << TerminalDump(Terminal);
    EXPECT_EQ(ForegroundAt(Terminal, 25, 11), White);
    SendKeys(Terminal, "q");
    EXPECT_EQ(Describe(WaitForExit(Terminal)), "exit code 0") << TerminalDump(Terminal);
}

INSTANTIATE_TEST_SUITE_P(
    MenuPtyConfig, MenuPtyPreset,
    ::testing::Values(PresetCase{"DosLineEnds", "/home/bbs/zorla/\r\n/some/where/\r\nThe Lair\r\nJoe\r\nON"},
                      PresetCase{"PosixLineEnds", "/home/bbs/zorla/\n/some/where/\nThe Lair\nJoe\nON"},
                      PresetCase{"OnlyOneLine", "/some/where/"}),
    [](const ::testing::TestParamInfo<PresetCase>& info) { return std::string(info.param.Name); });

}  // namespace
