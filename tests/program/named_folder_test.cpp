// A LORD folder named by a configuration file that another user wrote: run
// as root, the program works there only as far as that user could, and asks
// for a folder that user could not change.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "lord_folder.h"

namespace {

constexpr uid_t Nobody = 65534;
const std::string Listed = ";list\r\nC:\\LORD\\OTHER.EXE\r\nOther\r\n/BBS/ZORLA/ZORLA.EXE *\r\n`5Zorla's Bistro`2\r\n";

struct NamedFolderTest : ::testing::Test {
    TempDir ProgramFolder;
    TempDir RootsFolder;  // root's alone
    ProgramRun Program{ProgramFolder.Path};

    void SetUp() override
    {
        if (geteuid() != 0) GTEST_SKIP() << "only root works as others";
        ASSERT_EQ(chmod(RootsFolder.Path.c_str(), 0700), 0);
        WriteFileBytes(RootsFolder.Path / "3RDPARTY.DAT", Listed);
        WriteFileBytes(RootsFolder.Path / "LOGNOW.TXT", "news\r\n");
        WriteFileBytes(RootsFolder.Path / "bar.txt", BoardOfLines(18));
        WriteFileBytes(RootsFolder.Path / "zorla.dat", "players");
        // The BBS user's folder and configuration, naming root's folder.
        const std::string names = RootsFolder.Slash() + "\r\n" + RootsFolder.Slash() + "\r\nBbs\r\nSysop\r\nON";
        WriteFileBytes(ProgramFolder.Path / "ZORLACFG.CFG", names);
        ASSERT_EQ(chown((ProgramFolder.Path / "ZORLACFG.CFG").c_str(), Nobody, Nobody), 0);
        ASSERT_EQ(chown(ProgramFolder.Path.c_str(), Nobody, Nobody), 0);
    }

    void ExpectRootsFolderUnchanged() const
    {
        EXPECT_EQ(ReadFileBytes(RootsFolder.Path / "3RDPARTY.DAT"), Listed);
        EXPECT_EQ(ReadFileBytes(RootsFolder.Path / "LOGNOW.TXT"), "news\r\n");
        EXPECT_EQ(ReadFileBytes(RootsFolder.Path / "bar.txt"), BoardOfLines(18));
        EXPECT_EQ(ReadFileBytes(RootsFolder.Path / "zorla.dat"), "players");
    }
};

TEST_F(NamedFolderTest, UninstallAsksForAFolderThatTheFilesOwnerCouldNotChange)
{
    const ProgramStop stop = Program.Run(Keys("u"));  // then the keys run out at the prompt
    EXPECT_EQ(stop.ExitCode, 255) << ScreenDump();
    EXPECT_FALSE(RowsFrom("  Please specify which directory 3RDPARTY.DAT is in.").empty()) << ScreenDump();
    // The folder the file named stands in the field, for the SysOp to accept.
    const ScreenMemory* asked = FrameWith(Program.Session, "  Directory :");
    ASSERT_NE(asked, nullptr) << ScreenDump();
    EXPECT_EQ(RowsFrom(*asked, "  Directory :").front(), "  Directory :" + RootsFolder.Slash());
    ExpectRootsFolderUnchanged();
}

TEST_F(NamedFolderTest, TheFolderAcceptedAtThePromptIsTheSysOpsOwn)
{
    // Enter accepts the folder shown; the farewell's <MORE>; no deletion.
    const ProgramStop stop = Program.Run(Keys("u").Enter() + Keys(" n") + Keys("q"));
    EXPECT_EQ(stop.ExitCode, 0) << ScreenDump();
    EXPECT_EQ(ReadFileBytes(RootsFolder.Path / "3RDPARTY.DAT"), ";list\r\nC:\\LORD\\OTHER.EXE\r\nOther\r\n");
}

}  // namespace
