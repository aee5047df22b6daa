// The whole program from start-up to Quit: the loading line, the menu, the
// directories preset from the configuration file, and the keys of the menu.
#include <gtest/gtest.h>

#include <filesystem>

#include "scripted_run.h"
#include "runtime/screen.h"

namespace {

struct MainMenuTest : ::testing::Test {
    TempDir ProgramFolder;
    ProgramRun Program{ProgramFolder.Path};
};

TEST_F(MainMenuTest, MenuStandsOnItsRowsAndQuitRestoresTheLoadingScreen)
{
    Program.Run("");  // the end of input stops at the menu prompt
    const std::string dir = ProgramFolder.Slash();
    EXPECT_EQ(ScreenRow(1), "");
    EXPECT_EQ(ScreenRow(3), "              -=-=-=-= Zorla's Bistro CONFIG V1.2 =-=-=-=-") << ScreenDump();
    EXPECT_EQ(ScreenRow(5), "  (I)nstall Zorla's Bistro to LORD");
    EXPECT_EQ(ScreenRow(6), "  (U)ninstall Zorla's Bistro from LORD");
    EXPECT_EQ(ScreenRow(7), "  (C)Configure");
    EXPECT_EQ(ScreenRow(8), "  (Q)uit To Dos");
    EXPECT_EQ(ScreenRow(10), "  Current Directory is :" + dir);
    EXPECT_EQ(ScreenRow(11), "  Path to LORD set to  :" + dir);
    EXPECT_EQ(ScreenRow(13).substr(0, 15), "  Your Choice? ");
}

TEST_F(MainMenuTest, QuitEndsWithCodeZeroAndTheSavedScreen)
{
    const ProgramStop stop = Program.Run("q");
    EXPECT_EQ(stop.ExitCode, 0);
    EXPECT_EQ(ScreenRow(1), "loading.......");
    EXPECT_EQ(ScreenRow(3), "");
    EXPECT_EQ(Screen.Column, 1);
    EXPECT_EQ(Screen.Row, 2);
    EXPECT_EQ(Screen.Shape, CursorShape::Underline);
    // Three pauses of 10 hundredths each.
    EXPECT_GE(Program.Session.SleptNanoseconds, 300'000'000);
    EXPECT_LT(Program.Session.SleptNanoseconds, 400'000'000);
}

TEST_F(MainMenuTest, EndOfInputStopsAsCtrlBreak)
{
    const ProgramStop stop = Program.Run("x");
    EXPECT_EQ(stop.ExitCode, 255);
    EXPECT_EQ(ScreenRow(13), "  Your Choice? ^C");
}

// LORD's folder is on line 2 of the configuration; a file of one line
// holds it on line 1.
TEST_F(MainMenuTest, TheConfigurationsLordFolderPresetsThePathToLord)
{
    struct PresetCase {
        std::string Bytes;
        std::string Shown;
    };
    const PresetCase cases[] = {
        {"/bbs/zorla/\r\n/bbs/lord/\r\nBbs\r\nSysop\r\nON", "/bbs/lord/"},
        {"/bbs/zorla/\n/bbs/lf/\n", "/bbs/lf/"},
        {"/bbs/zorla/\r/bbs/cr/\r", "/bbs/cr/"},
        {"/bbs/only/\r\n", "/bbs/only/"},
        {"/bbs/only/", "/bbs/only/"},
        {"", ""},
        {"/bbs/zorla/\r\n" + std::string(300, 'x') + "\r\n", std::string(255 - 28, 'x')},  // the joined text, colour codes and all, is cut at 255
    };
    for (const PresetCase& c : cases) {
        WriteFileBytes(ProgramFolder.Path / "ZORLACFG.CFG", c.Bytes);
        Program.Run("");
        EXPECT_EQ(ScreenRow(10), "  Current Directory is :" + ProgramFolder.Slash());
        // A directory longer than the row wraps; compare the text as written.
        std::string shown = ScreenRow(11);
        for (int row = 12; row <= 14 && shown.size() % 80 == 0 && !shown.empty(); ++row) shown += ScreenRow(row);
        EXPECT_EQ(shown, "  Path to LORD set to  :" + c.Shown) << shown.size();
    }
}

#ifndef _WIN32
// A file whose every read fails is a POSIX device file here.
TEST_F(MainMenuTest, ConfigurationThatCannotBeReadStopsWithItsCode)
{
    // Opens like a file, but every read of it fails.
    std::filesystem::create_symlink("/proc/self/mem", ProgramFolder.Path / "zorlacfg.cfg");
    const ProgramStop stop = Program.Run("q");
    EXPECT_EQ(stop.ExitCode, 100);
    EXPECT_EQ(ScreenRow(2).substr(0, 21), "Runtime error 100 at ") << ScreenDump();
    EXPECT_EQ(ScreenRow(2).size(), 31u);  // "Runtime error 100 at XXXX:YYYY."
}
#endif

TEST_F(MainMenuTest, KeysThatAreNoChoiceRedrawTheMenu)
{
    const ProgramStop stop = Program.Run(Keys("x7 ").Enter().Escape().Code('`').Type("q"));
    EXPECT_EQ(stop.ExitCode, 0);
    EXPECT_EQ(Program.Session.KeysRead, 7);
}

TEST_F(MainMenuTest, ExtendedKeysReachTheMenuAsTwoKeys)
{
    // Page Down is 0 then 81, the code of Q.
    EXPECT_EQ(Program.Run(Keys().Extended(Scan::PageDown)).ExitCode, 0);
    // Page Up is 0 then 73, the code of I: Install, which wants Configure first.
    Program.Run(Keys().Extended(Scan::PageUp));
    EXPECT_EQ(ScreenRow(5), "  Please configure setup first!");
}

TEST_F(MainMenuTest, OddCharactersInTheProgramsFolderName)
{
    // The program's bytes: UTF-8 on POSIX, code page 437 on Windows (0x81 is u with dots).
#ifdef _WIN32
    const std::filesystem::path odd = ProgramFolder.Path / L"my `4bbs \u00FC";
    const std::string shown = "my bbs \x81\\";
#else
    const std::filesystem::path odd = ProgramFolder.Path / "my `4bbs \xC3\xBC";
    const std::string shown = "my bbs \xC3\xBC/";
#endif
    std::filesystem::create_directory(odd);
    ProgramRun program(odd);
    EXPECT_EQ(program.Run("q").ExitCode, 0);
    program.Run("");
    // The backquote acts as a colour code where the folder is shown.
    EXPECT_EQ(ScreenRow(10), "  Current Directory is :" + ProgramFolder.Slash() + shown);
    EXPECT_EQ(AttributeAt(static_cast<int>(24 + ProgramFolder.Slash().size() + 4), 10), 0x04);
}

TEST_F(MainMenuTest, MenuColours)
{
    Program.Run("");
    EXPECT_EQ(AttributeAt(3, 5), 0x0A);   // "(" light green on black
    EXPECT_EQ(AttributeAt(4, 5), 0x0F);   // "I" white
    EXPECT_EQ(AttributeAt(6, 5), 0x02);   // "nstall" green
    EXPECT_EQ(AttributeAt(24, 3), 0x05);  // "Zorla's Bistro" magenta
    EXPECT_EQ(AttributeAt(25, 10), 0x0F); // the directory white
    EXPECT_EQ(AttributeAt(80, 25), 0x07); // the rest of the screen light grey on black
}

}  // namespace
