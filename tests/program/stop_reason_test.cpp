// The line that says, after the terminal is given back, why a runtime error
// stopped the program: the file and the system's own words for the failure.
#include <gtest/gtest.h>

#include <filesystem>

#include "lord_folder.h"
#include "runtime/failure.h"

namespace {

// The system's words for a folder where a file was expected.
#ifdef _WIN32
const std::string IsAFolder = "it is a folder";
#else
const std::string IsAFolder = "Is a directory";
#endif

struct StopReasonTest : ::testing::Test {
    TempDir ProgramFolder;
    LordFolder Lord;
    ProgramRun Program{ProgramFolder.Path};
};

TEST_F(StopReasonTest, AConfigurationFileThatCannotBeWrittenIsNamedWithTheSystemsReason)
{
    Lord.Write("3RDPARTY.DAT", SampleList);
    std::filesystem::create_directory(ProgramFolder.Path / "ZORLACFG.CFG");
    const ProgramStop stop = Program.Run(ConfigureKeys() + InstallKeys(Lord.Slash()) + Keys("q"));
    ASSERT_EQ(stop.ExitCode, 5) << ScreenDump();
    EXPECT_EQ(StopReasonLine(stop), "zorlacfg.exe: cannot write " + ProgramFolder.Slash() + "ZORLACFG.CFG: " + IsAFolder);
    // The screen keeps the DOS program's own words.
    EXPECT_NE(ScreenDump().find("Runtime error 005 at "), std::string::npos) << ScreenDump();
}

TEST_F(StopReasonTest, TheLordFilesPathIsTheOneFoundOnDisk)
{
    Lord.Write("3RDPARTY.DAT", SampleList);
    std::filesystem::create_directory(Lord.Folder.Path / "zorla.cfg");
    const ProgramStop stop = Program.Run(ConfigureKeys() + InstallKeys(Lord.Slash()) + Keys("q"));
    ASSERT_EQ(stop.ExitCode, 5) << ScreenDump();
    EXPECT_EQ(StopReasonLine(stop), "zorlacfg.exe: cannot write " + Lord.Slash() + "zorla.cfg: " + IsAFolder);
    EXPECT_EQ(Lord.Read("3RDPARTY.DAT"), SampleList);
}

TEST_F(StopReasonTest, AMissingProgramFileIsSaid)
{
    Program.Session.ProgramPath = "";
    const ProgramStop stop = Program.Run(Keys("q"));
    ASSERT_EQ(stop.ExitCode, 2);
    EXPECT_EQ(StopReasonLine(stop).rfind("zorlacfg.exe: cannot find the program's own file", 0), 0u)
        << StopReasonLine(stop);
}

TEST_F(StopReasonTest, OrdinaryEndsSayNothing)
{
    EXPECT_EQ(StopReasonLine(Program.Run(Keys("q"))), "");
    EXPECT_EQ(StopReasonLine(ProgramStop{255, 0}), "");      // Ctrl-C
    EXPECT_EQ(StopReasonLine(ProgramStop{0, 15}), "");       // a termination signal
    // A code whose system words are not known still gets a line.
    EXPECT_EQ(StopReasonLine(ProgramStop{101, 0}), "zorlacfg.exe: runtime error 101: disk write error");
}

}  // namespace
