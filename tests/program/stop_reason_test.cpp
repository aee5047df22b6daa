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

#ifndef _WIN32
// Windows names cannot hold control characters; POSIX names can hold any byte.
TEST(StopReasonEscaping, ControlBytesInAFolderNameNeverReachTheTerminal)
{
    TempDir outer;
    // A title set, the screen cleared, a C1 CSI in UTF-8 and as a raw byte,
    // DEL, and a letter outside ASCII that must stay readable.
    const std::string name = "zorla\x1b]0;owned\x07\x1b[2J\xc2\x9b" "31m\x9b" "1m\x7f" "caf\xc3\xa9";
    const std::filesystem::path folder = outer.Path / name;
    std::filesystem::create_directory(folder);
    LordFolder lord;
    lord.Write("3RDPARTY.DAT", SampleList);
    std::filesystem::create_directory(folder / "ZORLACFG.CFG");
    ProgramRun program(folder);
    const ProgramStop stop = program.Run(ConfigureKeys() + InstallKeys(lord.Slash()) + Keys("q"));
    ASSERT_EQ(stop.ExitCode, 5) << ScreenDump();

    const std::string line = StopReasonLine(stop);
    std::string controls;  // the offsets of what a terminal could obey
    for (std::size_t i = 0; i < line.size(); ++i) {
        const unsigned char byte = static_cast<unsigned char>(line[i]);
        const bool c1 = byte == 0xC2 && i + 1 < line.size() && static_cast<unsigned char>(line[i + 1]) < 0xA0;
        // 0x9B alone is CSI to a terminal that takes 8-bit controls.
        if (byte < 0x20 || byte == 0x7F || c1 || byte == 0x9B) controls += " " + std::to_string(i);
    }
    EXPECT_EQ(controls, "") << line;
    // Still the whole folder, readable; and so it reaches standard error.
    const std::string escaped = "zorlacfg.exe: cannot write " + outer.Slash() +
                                "zorla\\033]0;owned\\007\\033[2J\\302\\23331m\\2331m\\177caf\xc3\xa9/ZORLACFG.CFG: " +
                                IsAFolder;
    EXPECT_EQ(line, escaped);
    testing::internal::CaptureStderr();
    ReportStopReason(stop);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), escaped + "\n");
}
#endif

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
