// Uninstall from end to end on a fixture LORD directory: finding the list,
// the rewrite without the add-on's lines, the closing notices and the
// auto-deletion.
#include <gtest/gtest.h>

#include <filesystem>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "lord_folder.h"
#include "runtime/screen.h"
#include "support/text_routines.h"

namespace {

const std::string ClosingNews =
    "  `5Zorla `2was seen hanging a '`%CLOSED`2' sign on her bistro door today!\r\n"
    "                                `2-`0=`2-`0=`2-`0=`2-\r\n";
const std::string ClosingMessage =
    "  `%Zorla:\r\n"
    "  `0My crazy cook, `%Brusko`0, smashed my place up today!\r\n";

struct UninstallTest : ::testing::Test {
    TempDir ProgramFolder;
    LordFolder Lord;
    ProgramRun Program{ProgramFolder.Path};

    std::string Entry() const { return ProgramFolder.Slash() + "ZORLA.EXE *\r\n`5Zorla's Bistro`2\r\n"; }
    // The configuration as Install writes it: the program's folder, then
    // LORD's, which is the preset.
    void WriteConfig(const std::string& lordFolder) const
    {
        WriteFileBytes(ProgramFolder.Path / "ZORLACFG.CFG", ProgramFolder.Slash() + "\r\n" + lordFolder + "\r\nb\r\ns\r\nON");
    }
    int RowWith(const std::string& text) const
    {
        for (int row = 1; row <= ScreenRows; ++row)
            if (ScreenRow(row).find(text) != std::string::npos) return row;
        return 0;
    }
    // U, the list found through ZORLACFG.CFG, then keys for the two <MORE>s
    // and the deletion question.
    static Keys UninstallKeys(char deletionKey = 'n') { return Keys("u").Type(" ").Code(deletionKey); }
};

TEST_F(UninstallTest, ListFoundThroughTheConfigurationIsRewrittenWithoutTheEntry)
{
    WriteConfig(Lord.Slash());
    Lord.Write("3RDPARTY.DAT", SampleList + Entry() + "C:\\LORD\\IGM\\LAST.EXE\r\n`4Last one\r\n");
    Lord.Write("LOGNOW.TXT", "news\r\n");
    Lord.Write("bar.txt", BoardOfLines(18));

    Program.Run(Keys("u"));  // input ends at the first <MORE>
    const std::vector<std::string> expected = {
        "  Looking for zorlacfg.cfg to preset directories!",
        "",
        "  Looking for 3RDPARTY.DAT file...  Examining 3RDPARTY.DAT file...",
        "",
        "  (1) ;LORD 3rd party list",
        "  (2) C:\\LORD\\IGM\\BARAK.EXE",
        "  (3) Barak's House",
        "  (4) C:\\LORD\\IGM\\FLAG.EXE *",
        "  (5) Capture the flag",
        "  (6) " + ProgramFolder.Slash() + "ZORLA.EXE *",
        "  ** GOT IT!  Found what to delete... **",
        "  (7) Zorla's Bistro",
        "  (8) C:\\LORD\\IGM\\LAST.EXE",
        "  (9) Last one",
        "",
        "  Zorla's Bistro was successfully un-installed.",
        "",
        "  But why did you do it?!  Check ZORLA.DOC for ways to contact the",
        "  author, Quendril, and explain your case!  Remember, software",
        "  doesn't get better without suggestions from those that use it.",
        "",
        "<MORE>^C",
    };
    std::vector<std::string> shown = RowsFrom("  Looking for zorlacfg.cfg");
    shown.resize(expected.size());
    EXPECT_EQ(shown, expected) << ScreenDump();
    // The messages start on row 10 of the banner's screen.
    const ScreenMemory* first = FrameWith(Program.Session, "  Looking for zorlacfg.cfg");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(ScreenRow(*first, 10), "  Looking for zorlacfg.cfg to preset directories!");
    EXPECT_EQ(Lord.Read("3RDPARTY.DAT"), std::string(SampleList) + "C:\\LORD\\IGM\\LAST.EXE\r\n`4Last one\r\n");
    EXPECT_FALSE(Lord.Has("3RDPARTY.HOL"));
    EXPECT_EQ(Lord.Read("LOGNOW.TXT"), "news\r\n");  // announced only after the <MORE>

    const ProgramStop stop = Program.Run(UninstallKeys() + Keys("q"));
    EXPECT_EQ(stop.ExitCode, 0);
    EXPECT_EQ(Lord.Read("LOGNOW.TXT"), "news\r\n");  // the entry is gone already: nothing to announce
}

TEST_F(UninstallTest, InstallThenUninstallInOneRunRestoresTheListAndAnnouncesBoth)
{
    Lord.Write("3RDPARTY.DAT", SampleList);
    Lord.Write("LOGNOW.TXT", "");
    Lord.Write("bar.txt", BoardOfLines(18));
    // Install wrote ZORLACFG.CFG, whose LORD folder presets the directory:
    // the list is found there.
    Keys uninstall("u");
    uninstall.Type(" n");
    const ProgramStop stop = Program.Run(ConfigureKeys() + InstallKeys(Lord.Slash()) + uninstall + Keys("q"));
    EXPECT_EQ(stop.ExitCode, 0);
    EXPECT_EQ(Lord.Read("3RDPARTY.DAT"), SampleList);
    EXPECT_NE(Lord.Read("LOGNOW.TXT").find(ClosingNews), std::string::npos);
    const std::string board = Lord.Read("bar.txt");
    EXPECT_EQ(board.substr(board.size() - ClosingMessage.size()), ClosingMessage);
    EXPECT_NE(board.find("Come visit my house"), std::string::npos);
    EXPECT_FALSE(Lord.Has("BAR1.BAK"));
}

TEST_F(UninstallTest, InstallThenUninstallAcrossTwoRuns)
{
    Lord.Write("3RDPARTY.DAT", SampleList);
    Program.Run(ConfigureKeys() + InstallKeys(Lord.Slash()) + Keys("q"));
    EXPECT_EQ(Lord.Read("3RDPARTY.DAT"), SampleList + Entry());
    // ZORLACFG.CFG keeps LORD's folder on line 2: the next run shows it at
    // the menu and finds the list there without asking.
    ProgramRun second(ProgramFolder.Path);
    EXPECT_EQ(second.Run(Keys("u").Type(" ").Code('n').Type("q")).ExitCode, 0) << ScreenDump();
    const ScreenMemory* menu = FrameWith(second.Session, "  Path to LORD set to");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(ScreenRow(*menu, 11), "  Path to LORD set to  :" + Lord.Stored());
    EXPECT_EQ(FrameWith(second.Session, "  Please specify which directory"), nullptr);
    EXPECT_NE(FrameWith(second.Session, "  Zorla's Bistro was successfully un-installed."), nullptr);
    EXPECT_EQ(Lord.Read("3RDPARTY.DAT"), SampleList);
}

TEST_F(UninstallTest, LongLordFolderIsInstalledAndUninstalledByTypingIt)
{
    for (const std::size_t length : {89u, 255u}) {
        // Nested folders inside the fixture, the path with its separator `length` long.
        std::filesystem::path folder = Lord.Folder.Path / std::to_string(length);
        while (folder.string().size() < length - 1) {
            const std::size_t room = length - 2 - folder.string().size();
            folder /= std::string(room <= 60 ? room : 50, 'd');
        }
        std::filesystem::create_directories(folder);
        const std::string typed = folder.string() + PathSeparator();
        ASSERT_EQ(typed.size(), length);
        WriteFileBytes(folder / "LORD.EXE", "MZ");
        WriteFileBytes(folder / "3RDPARTY.DAT", SampleList);

        EXPECT_EQ(Program.Run(ConfigureKeys() + InstallKeys(typed, 'n') + Keys("q")).ExitCode, 0) << length << ScreenDump();
        EXPECT_EQ(ReadFileBytes(folder / "3RDPARTY.DAT"), SampleList + Entry()) << length;
        const std::string config = ReadFileBytes(folder / "ZORLA.CFG");
        EXPECT_EQ(config.substr(0, config.find("\r\nThe")), ProgramFolder.Slash() + "\r\n" + typed) << length;

        // Without the configuration the preset is the program's folder, so
        // LORD's is typed into the line editor, far longer than its field.
        std::filesystem::remove(ProgramFolder.Path / "ZORLACFG.CFG");
        ProgramRun again(ProgramFolder.Path);
        again.Run(Keys("u").Type(typed).Enter().Type(" n") + Keys("q"));
        EXPECT_NE(FrameWith(again.Session, "  That path is....VERIFIED!"), nullptr) << length << ScreenDump();
        EXPECT_EQ(ReadFileBytes(folder / "3RDPARTY.DAT"), SampleList) << length;
    }
}

TEST_F(UninstallTest, PromptedDirectoryIsUpperCasedAndVerified)
{
    Lord.Write("3RDPARTY.DAT", SampleList + Entry());
    Keys keys("u");
    keys.Type(Lord.Slash()).Enter();
    Program.Run(keys);
    const std::vector<std::string> expected = {
        "  Directory :" + Lord.Slash(), "  That path is....VERIFIED!", "", "  Examining 3RDPARTY.DAT file...", "",
        "  (1) ;LORD 3rd party list",
    };
    std::vector<std::string> shown = RowsFrom("  Directory :");
    shown.resize(expected.size());
    EXPECT_EQ(shown, expected) << ScreenDump();
    EXPECT_EQ(Lord.Read("3RDPARTY.DAT"), SampleList);
}

TEST_F(UninstallTest, WrongDirectoryEndsTheActionWithBad)
{
    TempDir elsewhere;
    Keys keys("u");
    keys.Type(elsewhere.Slash()).Enter();
    Program.Run(keys);
    const std::vector<std::string> expected = {
        "  Looking for 3RDPARTY.DAT file...",
        "  Zorlacfg.cfg file not found!",
        "",
        "  Please specify which directory 3RDPARTY.DAT is in.",
        "  Directory :" + elsewhere.Slash(),
        "  That path is....BAD!",
        "",
        "  Er, sorry.  3RDPARTY.DAT isn't in there.  Try again please.",
        "<MORE>^C",
    };
    std::vector<std::string> shown = RowsFrom("  Looking for 3RDPARTY.DAT");
    shown.resize(expected.size());
    EXPECT_EQ(shown, expected) << ScreenDump();
}

TEST_F(UninstallTest, NotInstalledRewritesTheListUnchangedAndSaysDoh)
{
    WriteConfig(Lord.Slash());
    Lord.Write("3RDPARTY.DAT", ";comment\nC:\\A.EXE\n`2A\n");  // LF line ends
    Lord.Write("LOGNOW.TXT", "news\r\n");
    Program.Run(Keys("u"));
    EXPECT_EQ(ScreenRow(14), "  (1) ;comment");
    EXPECT_EQ(ScreenRow(16), "  (3) A");
    EXPECT_EQ(ScreenRow(18), "  DOH!  AN ERROR!") << ScreenDump();
    EXPECT_EQ(ScreenRow(20), "  Zorla's Bistro was has not been installed yet!  Sheesh!  Give");
    EXPECT_EQ(Lord.Read("3RDPARTY.DAT"), ";comment\r\nC:\\A.EXE\r\n`2A\r\n");
    EXPECT_EQ(Lord.Read("LOGNOW.TXT"), "news\r\n");
}

TEST_F(UninstallTest, DollarDeletesTheSevenFilesAndEndsTheProgram)
{
    WriteConfig(Lord.Slash());
    Lord.Write("3RDPARTY.DAT", SampleList + Entry());
    for (const char* name : {"ZORLA.EXE", "ZORLA.DOC", "FILE_ID.DIZ", "zorlacfg.exe", "keep.txt"})
        WriteFileBytes(ProgramFolder.Path / name, "x");
    Lord.Write("ZORLA.DAT", "x");
    Lord.Write("ZORLA.CFG", "x");
    Lord.Write("LOGNOW.TXT", "keep");

    const ProgramStop stop = Program.Run(UninstallKeys('$'));

    EXPECT_EQ(stop.ExitCode, 0);
    for (const char* name : {"ZORLA.EXE", "ZORLA.DOC", "FILE_ID.DIZ", "zorlacfg.exe", "ZORLACFG.CFG"})
        EXPECT_FALSE(std::filesystem::exists(ProgramFolder.Path / name)) << name;
    EXPECT_TRUE(std::filesystem::exists(ProgramFolder.Path / "keep.txt"));
    EXPECT_FALSE(Lord.Has("ZORLA.DAT"));
    EXPECT_FALSE(Lord.Has("ZORLA.CFG"));
    EXPECT_TRUE(Lord.Has("LORD.EXE"));
    EXPECT_TRUE(Lord.Has("3RDPARTY.DAT"));
    EXPECT_EQ(ScreenRow(3), "  Would you also like to use the Auto Deletion option?  It will");
    EXPECT_EQ(ScreenRow(8), " Press \"$\" to delete.  Any other key to abort this option: $");
    EXPECT_EQ(ScreenRow(10), "  Deleting \"zorla.exe\"....Ok!");
    EXPECT_EQ(ScreenRow(16), "  Deleting \"" + Lord.Slash() + "zorla.cfg\"....Ok!");
    EXPECT_EQ(ScreenRow(18), "  ALL DONE.  Goodbye. <SNIFF>") << ScreenDump();
    EXPECT_EQ(Screen.Shape, CursorShape::Underline);
}

TEST_F(UninstallTest, AnyOtherKeyKeepsTheFiles)
{
    for (int key : {'\r', 'y', '4'}) {
        WriteConfig(Lord.Slash());
        Lord.Write("3RDPARTY.DAT", SampleList + Entry());
        WriteFileBytes(ProgramFolder.Path / "ZORLA.EXE", "x");
        const ProgramStop stop = Program.Run(UninstallKeys(static_cast<char>(key)) + Keys("q"));
        EXPECT_EQ(stop.ExitCode, 0);
        EXPECT_TRUE(std::filesystem::exists(ProgramFolder.Path / "ZORLA.EXE"));
        EXPECT_TRUE(std::filesystem::exists(ProgramFolder.Path / "ZORLACFG.CFG"));
    }
}

TEST_F(UninstallTest, FileThatCannotBeDeletedStopsAtItsOkAndKeepsTheRest)
{
    WriteConfig(Lord.Slash());
    Lord.Write("3RDPARTY.DAT", SampleList + Entry());
    WriteFileBytes(ProgramFolder.Path / "zorla.doc", "read only");
    std::filesystem::permissions(ProgramFolder.Path / "zorla.doc", std::filesystem::perms::owner_write | std::filesystem::perms::group_write | std::filesystem::perms::others_write, std::filesystem::perm_options::remove);
    WriteFileBytes(ProgramFolder.Path / "zorlacfg.exe", "x");

    const ProgramStop stop = Program.Run(UninstallKeys('$'));

    EXPECT_EQ(stop.ExitCode, 5);
    EXPECT_EQ(ScreenRow(11).substr(0, 47), "  Deleting \"zorla.doc\"....Runtime error 005 at ") << ScreenDump();
    EXPECT_TRUE(std::filesystem::exists(ProgramFolder.Path / "zorla.doc"));
    EXPECT_TRUE(std::filesystem::exists(ProgramFolder.Path / "zorlacfg.exe"));
    EXPECT_TRUE(std::filesystem::exists(ProgramFolder.Path / "ZORLACFG.CFG"));
}

#ifndef _WIN32
// POSIX permission bits; the Windows file layer's tests check its attributes.
TEST_F(UninstallTest, ReplacedListKeepsItsPermissionBits)
{
    WriteConfig(Lord.Slash());
    Lord.Write("3RDPARTY.DAT", SampleList + Entry());
    chmod((Lord.Folder.Path / "3RDPARTY.DAT").c_str(), 0640);
    Program.Run(UninstallKeys() + Keys("q"));
    struct stat info{};
    ASSERT_EQ(stat((Lord.Folder.Path / "3RDPARTY.DAT").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(Lord.Read("3RDPARTY.DAT"), SampleList);
}
#endif

TEST_F(UninstallTest, ListKeepsItsSpellingOnDisk)
{
    WriteConfig(Lord.Slash());
    Lord.Write("3rdParty.Dat", SampleList + Entry());
    Program.Run(UninstallKeys() + Keys("q"));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Lord.Folder.Path)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"3rdParty.Dat", "LORD.EXE"}));
    EXPECT_EQ(Lord.Read("3rdParty.Dat"), SampleList);
}

}  // namespace
