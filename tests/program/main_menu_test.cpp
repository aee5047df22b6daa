// The whole program from start-up to Quit: the loading line, the menu, the
// directories preset from the configuration file, and the keys of the menu.
#include <gtest/gtest.h>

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

}  // namespace
