// The real program in the character set of the user's locale: the bytes it
// sends for a listing with box drawing, shades and accented letters, and an
// accented letter typed in that set reaching the configuration file as its
// code page 437 byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "lord_folder.h"
#include "pty_session.h"
#include "scripted_run.h"
#include "test_locales.h"

namespace {

// An entry of LORD's list whose menu text, in code page 437, holds "Café",
// double box lines, "München" and a light shade.
const std::string ListWithGlyphs = ";Doors\r\nC:\\CAFE.EXE\r\n`2Caf\x82 \xCD\xCE\xCD M\x81nchen \xB0\r\n";

struct CharsetCase {
    const char* Name;
    const char* Charmap;     // the locale's character map; none: no locale variable at all
    std::string TypedE;      // "é" as this terminal sends it
    std::string ListedLine;  // the list's entry as this terminal must get it
    const char* ShownLine;   // and as it shows it
};
void PrintTo(const CharsetCase& c, std::ostream* out) { *out << c.Name; }

const std::string Utf8Line = "Caf\xC3\xA9 \xE2\x95\x90\xE2\x95\xAC\xE2\x95\x90 M\xC3\xBCnchen \xE2\x96\x91";

struct CharsetPty : ::testing::TestWithParam<CharsetCase> {
    TempDir ProgramFolder;
    LordFolder Lord;
    PtySession Terminal;
};

bool Waits(PtySession& terminal, const std::string& rowStart) { return WaitForRow(terminal, rowStart); }

TEST_P(CharsetPty, ListingIsSentInTheLocalesSetAndATypedLetterIsStoredInCodePage437)
{
    const CharsetCase& c = GetParam();
    if (c.Charmap != nullptr) {
        const TestLocale locale = MakeTestLocale(c.Charmap);
        if (!locale.Missing.empty()) GTEST_SKIP() << locale.Missing;
        Terminal.Environment.push_back({"LANG", locale.Name});
        Terminal.Environment.push_back({"LOCPATH", locale.Folder.string()});
        if (std::string(c.Charmap) != "UTF-8") Terminal.Charset = c.Charmap;
    }
    Lord.Write("3RDPARTY.DAT", ListWithGlyphs);
    const std::string lordFolder = std::filesystem::canonical(Lord.Folder.Path).string() + "/";
    StartProgram(Terminal, CopyProgramInto(ProgramFolder.Path), ProgramFolder.Path);
    ASSERT_TRUE(Waits(Terminal, "  Your Choice?")) << TerminalDump(Terminal);

    SendKeys(Terminal, "c");
    ASSERT_TRUE(Waits(Terminal, "  Please enter the name of your BBS")) << TerminalDump(Terminal);
    SendKeys(Terminal, "caf" + c.TypedE + "\r");
    ASSERT_TRUE(Waits(Terminal, "  Please enter the name of the SysOP on Caf")) << TerminalDump(Terminal);
    SendKeys(Terminal, "joe\r");
    ASSERT_TRUE(Waits(Terminal, "  Would you like clean mode ON (Y/n) ?")) << TerminalDump(Terminal);
    SendKeys(Terminal, "n");
    ASSERT_TRUE(Waits(Terminal, "  Your Choice?")) << TerminalDump(Terminal);

    SendKeys(Terminal, "i");
    ASSERT_TRUE(Waits(Terminal, "  Please specify which directory LORD.EXE is in.")) << TerminalDump(Terminal);
    const std::size_t listingStart = Terminal.Received.size();
    SendKeys(Terminal, lordFolder + "\r");
    ASSERT_TRUE(Waits(Terminal, "  Choice [Y] :")) << TerminalDump(Terminal);
    const std::string listing = Terminal.Received.substr(listingStart);
    // The entry is listed as "(1) " and its menu text, the number in a colour of its own.
    EXPECT_NE(listing.find(") " + c.ListedLine), std::string::npos) << "sent: " << ::testing::PrintToString(listing);
    if (c.ListedLine != Utf8Line) {
        EXPECT_EQ(Terminal.Received.find("\xE2\x95"), std::string::npos) << "no box drawing in UTF-8 on this terminal";
    }
    EXPECT_NE(FindRow(Terminal, std::string("  (1) ") + c.ShownLine), 0) << TerminalDump(Terminal);

    SendKeys(Terminal, "n");
    ASSERT_TRUE(Waits(Terminal, "  Successfully installed Zorla's Bistro.")) << TerminalDump(Terminal);
    SendKeys(Terminal, " ");
    ASSERT_TRUE(Waits(Terminal, "  Your Choice?")) << TerminalDump(Terminal);
    SendKeys(Terminal, "q");
    EXPECT_EQ(Describe(WaitForExit(Terminal)), "exit code 0") << TerminalDump(Terminal);
    EXPECT_EQ(TerminalRestoreProblems(Terminal), "") << TerminalDump(Terminal);

    // The third line of the configuration file is the BBS name.
    const std::string configuration = ReadFileBytes(ProgramFolder.Path / "ZORLACFG.CFG");
    EXPECT_NE(configuration.find("\r\nCaf\x82\r\nJoe\r\n"), std::string::npos)
        << "é is stored as its code page 437 byte: " << ::testing::PrintToString(configuration);
}

INSTANTIATE_TEST_SUITE_P(
    Locales, CharsetPty,
    ::testing::Values(
        // The C locale's ASCII is taken for UTF-8, as nearly every terminal speaks it.
        CharsetCase{"NoLocale", nullptr, "\xC3\xA9", Utf8Line, "Café ═╬═ München ░"},
        CharsetCase{"Utf8", "UTF-8", "\xC3\xA9", Utf8Line, "Café ═╬═ München ░"},
        // Latin-1 has the letters but neither boxes nor shades: those are drawn in ASCII.
        CharsetCase{"Latin1", "ISO-8859-1", "\xE9", "Caf\xE9 =+= M\xFCnchen #", "Café =+= München #"},
        // A BBS terminal gets the PC's own bytes.
        CharsetCase{"CodePage437", "IBM437", "\x82", "Caf\x82 \xCD\xCE\xCD M\x81nchen \xB0",
                    "Café ═╬═ München ░"}),
    [](const ::testing::TestParamInfo<CharsetCase>& info) { return std::string(info.param.Name); });

}  // namespace
