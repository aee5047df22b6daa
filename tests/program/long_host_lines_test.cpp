// The whole program on host and configuration files with lines of several
// megabytes: the files come out whole, the heap never holds such a line,
// and a first configuration line too long for a folder presets nothing.
#include <gtest/gtest.h>

#include "heap_watch.h"
#include "lord_folder.h"
#include "runtime/screen.h"

namespace {

const std::string ClosingMessage =
    "  `%Zorla:\r\n"
    "  `0My crazy cook, `%Brusko`0, smashed my place up today!\r\n";

struct LongHostLinesTest : ::testing::Test {
    TempDir ProgramFolder;
    LordFolder Lord;
    ProgramRun Program{ProgramFolder.Path};
    const std::string LongA = std::string(4 * 1024 * 1024, 'a');
    const std::string LongB = std::string(4 * 1024 * 1024, 'b');
    // The screens the harness keeps are no memory of the program's.
    void SetUp() override { Program.Session.RecordFrames = false; }
};

TEST_F(LongHostLinesTest, UninstallCopiesLongLinesOfTheListAndTheBoardWhole)
{
    WriteFileBytes(ProgramFolder.Path / "ZORLACFG.CFG", ProgramFolder.Slash() + "\r\n" + Lord.Slash() + "\r\nb\r\ns\r\nON");
    Lord.Write("3RDPARTY.DAT", SampleList + LongA + "\r\n" + ProgramFolder.Slash() + "ZORLA.EXE *\r\n`5Zorla's Bistro`2\r\n" + LongB);
    Lord.Write("LOGNOW.TXT", "news\r\n");
    std::string lines4To18;
    for (int line = 4; line <= 18; ++line) lines4To18 += "line " + std::to_string(line) + "\r\n";
    Lord.Write("bar.txt", LongB + "\r\nline 2\r\n" + LongA + "\r\n" + lines4To18);

    StartHeapWatch();
    const ProgramStop stop = Program.Run(Keys("u").Type(" ").Code('n').Type("q"));
    EXPECT_LT(HeapPeakSinceStart(), HeapBound);

    EXPECT_EQ(stop.ExitCode, 0);
    EXPECT_TRUE(Lord.Read("3RDPARTY.DAT") == SampleList + LongA + "\r\n" + LongB + "\r\n");
    EXPECT_TRUE(Lord.Read("bar.txt") == LongA + "\r\n" + lines4To18 + ClosingMessage);
    EXPECT_FALSE(Lord.Has("3RDPARTY.HOL"));
    EXPECT_FALSE(Lord.Has("BAR1.BAK"));
}

TEST_F(LongHostLinesTest, AConfigurationLineTooLongForAFolderLeavesLordAtTheProgramsFolder)
{
    WriteFileBytes(ProgramFolder.Path / "ZORLACFG.CFG", ProgramFolder.Slash() + "\r\n" + LongA + "\r\nBbs\r\nSysop\r\nON");
    StartHeapWatch();
    Program.Run("");
    EXPECT_LT(HeapPeakSinceStart(), HeapBound);
    EXPECT_EQ(ScreenRow(11), "  Path to LORD set to  :" + ProgramFolder.Slash()) << ScreenDump();
}

}  // namespace
