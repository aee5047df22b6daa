// The program's own folder and LORD's folder as they are found on real
// hosts: a renamed program file, a long folder path, an extended key at the
// directory prompt, case twins of LORD's files, and the auto-deletion started
// from another folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "lord_folder.h"
#include "runtime/screen.h"

namespace {

const std::string EntryMenuText = "`5Zorla's Bistro`2\r\n";

struct FoldersTest : ::testing::Test {
    TempDir ProgramFolder;
    LordFolder Lord;
    ProgramRun Program{ProgramFolder.Path};

    std::string Entry(const std::string& programFolder) const { return programFolder + "ZORLA.EXE *\r\n" + EntryMenuText; }
    static Keys UninstallKeys(char deletionKey) { return Keys("u").Type(" ").Code(deletionKey); }
};

TEST_F(FoldersTest, ARenamedProgramFileFindsItsOwnFolder)
{
    for (const char* name : {"setup.exe", "zorlacfg", "z"}) {
        Lord.Write("3RDPARTY.DAT", SampleList);
        Program.Session.ProgramPath = (ProgramFolder.Path / name).string();
        const ProgramStop stop = Program.Run(ConfigureKeys() + InstallKeys(Lord.Slash(), 'n') + Keys("q"));
        EXPECT_EQ(stop.ExitCode, 0) << name << "\n" << ScreenDump();
        EXPECT_EQ(Lord.Read("3RDPARTY.DAT"), SampleList + Entry(ProgramFolder.Slash())) << name;
        EXPECT_TRUE(std::filesystem::exists(ProgramFolder.Path / "ZORLACFG.CFG")) << name;
    }
}

TEST_F(FoldersTest, WithoutAProgramFileStartUpStopsBeforeTheMenu)
{
    Program.Session.ProgramPath = "";
    const ProgramStop stop = Program.Run(Keys("q"));
    EXPECT_EQ(stop.ExitCode, 2);
    EXPECT_EQ(ScreenRow(1), "loading.......");
    EXPECT_EQ(ScreenRow(2).substr(0, 21), "Runtime error 002 at ") << ScreenDump();
    EXPECT_FALSE(std::filesystem::exists("/ZORLACFG.CFG"));
}

TEST_F(FoldersTest, ALongProgramFolderIsWrittenWholeAndUninstalledAgain)
{
    // A folder whose path, with its separator, is 250 characters.
    std::filesystem::path folder = ProgramFolder.Path;
    while (folder.string().size() < 249) {
        const std::size_t room = 248 - folder.string().size();
        folder /= std::string(room <= 60 ? room : 50, 'd');
    }
    std::filesystem::create_directories(folder);
    const std::string programFolder = folder.string() + PathSeparator();
    ASSERT_EQ(programFolder.size(), 250u);
    Program.Session.ProgramPath = programFolder + "zorlacfg.exe";
    Lord.Write("3RDPARTY.DAT", SampleList);

    EXPECT_EQ(Program.Run(ConfigureKeys() + InstallKeys(Lord.Slash(), 'n') + Keys("q")).ExitCode, 0) << ScreenDump();
    EXPECT_EQ(Lord.Read("3RDPARTY.DAT"), SampleList + Entry(programFolder));
    EXPECT_EQ(ReadFileBytes(folder / "ZORLACFG.CFG").substr(0, 252), programFolder + "\r\n");

    // The configuration's first line names the program's folder: LORD's is typed.
    EXPECT_EQ(Program.Run(Keys("u").Type(Lord.Slash()).Enter().Type(" n") + Keys("q")).ExitCode, 0) << ScreenDump();
    EXPECT_EQ(Lord.Read("3RDPARTY.DAT"), SampleList);
}

TEST_F(FoldersTest, AnExtendedKeyCannotStartTheLordDirectory)
{
    Lord.Write("3RDPARTY.DAT", SampleList);
    // Home, then the directory: the prompt waits for a character.
    const Keys keys = ConfigureKeys() + Keys("i").Extended(Scan::Home).Extended(Scan::F1).Type(Lord.Slash()).Enter() +
                      Keys("n").Type(" ") + Keys("q");
    EXPECT_EQ(Program.Run(keys).ExitCode, 0) << ScreenDump();
    EXPECT_EQ(Lord.Read("3RDPARTY.DAT"), SampleList + Entry(ProgramFolder.Slash()));
    EXPECT_EQ(Lord.Read("ZORLA.CFG").find('\0'), std::string::npos);
}

#ifndef _WIN32
// Case twins exist only where names are told apart by case.
TEST_F(FoldersTest, CaseTwinsAreOneFileForEverySpelling)
{
    const std::string lower = ";the other list\r\nC:\\OTHER.EXE\r\n`2Other\r\n";
    Lord.Write("3RDPARTY.DAT", SampleList);
    Lord.Write("3rdparty.dat", lower);
    Lord.Write("BAR.TXT", BoardOfLines(18));
    Lord.Write("bar.txt", "lower board\r\n");

    // The second install finds the entry the first one wrote.
    const Keys install = InstallKeys(Lord.Slash(), '\r');
    EXPECT_EQ(Program.Run(ConfigureKeys() + install + install + Keys("q")).ExitCode, 0);
    EXPECT_EQ(Lord.Read("3RDPARTY.DAT"), SampleList + Entry(ProgramFolder.Slash()));
    EXPECT_NE(FrameWith(Program.Session, "  HOLD IT RIGHT THERE, BUB!"), nullptr);
    EXPECT_EQ(Lord.Read("BAR.TXT").substr(0, 8), "line 3\r\n");

    WriteFileBytes(ProgramFolder.Path / "ZORLACFG.CFG", Lord.Slash() + "\r\n");
    EXPECT_EQ(Program.Run(UninstallKeys('n') + Keys("q")).ExitCode, 0);
    EXPECT_EQ(Lord.Read("3RDPARTY.DAT"), SampleList);
    EXPECT_EQ(Lord.Read("3rdparty.dat"), lower);
    EXPECT_EQ(Lord.Read("bar.txt"), "lower board\r\n");
}
#endif

TEST_F(FoldersTest, AutoDeletionStartedElsewhereDeletesTheAddOnsOwnFilesOnly)
{
    TempDir elsewhere;
    Program.Session.CurrentDirectory = elsewhere.Path.string();
    const char* const names[] = {"zorla.exe", "zorla.doc", "file_id.diz", "zorlacfg.exe", "zorlacfg.cfg"};
    for (const char* name : names) {
        WriteFileBytes(elsewhere.Path / name, "another door's file");
        WriteFileBytes(ProgramFolder.Path / name, "x");
    }
    WriteFileBytes(ProgramFolder.Path / "zorlacfg.cfg", Lord.Slash() + "\r\n");
    Lord.Write("3RDPARTY.DAT", SampleList + Entry(ProgramFolder.Slash()));

    EXPECT_EQ(Program.Run(UninstallKeys('$')).ExitCode, 0) << ScreenDump();
    for (const char* name : names) {
        EXPECT_EQ(ReadFileBytes(elsewhere.Path / name), "another door's file") << name;
        EXPECT_FALSE(std::filesystem::exists(ProgramFolder.Path / name)) << name;
    }
    // The screen names the files as before.
    EXPECT_EQ(ScreenRow(10), "  Deleting \"zorla.exe\"....Ok!") << ScreenDump();
}

}  // namespace
