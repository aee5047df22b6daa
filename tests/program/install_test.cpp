// Configure and Install from end to end on a fixture LORD directory: the
// screens, and every byte of the files written.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "lord_folder.h"
#include "runtime/screen.h"
#include "support/text_routines.h"

namespace {

const std::string OpeningNews =
    "  `5Zorla `2was seen hanging an '`%OPEN`2' sign on her bistro door today!\r\n"
    "                                `2-`0=`2-`0=`2-`0=`2-\r\n";
const std::string OpeningMessage =
    "  `%Zorla:\r\n"
    "  `0Hey, `#everyone`0... Come visit my house sometime.. Mwah!\r\n";

struct InstallTest : ::testing::Test {
    TempDir ProgramFolder;
    LordFolder Lord;
    ProgramRun Program{ProgramFolder.Path};

    std::string Entry() const { return ProgramFolder.Slash() + "ZORLA.EXE *\r\n`5Zorla's Bistro`2\r\n"; }
    std::string ConfigBytes(const std::string& clean = "ON") const
    {
        return ProgramFolder.Slash() + "\r\n" + Lord.Stored() + "\r\nThe Dragon's Lair\r\nJoe Sysop\r\n" + clean;
    }
    bool FindRow(const std::string& text) const
    {
        for (int row = 1; row <= ScreenRows; ++row)
            if (ScreenRow(row).find(text) != std::string::npos) return true;
        return false;
    }
};

TEST_F(InstallTest, FirstInstallWritesConfigListNewsAndBoard)
{
    Lord.Write("3RDPARTY.DAT", SampleList);
    Lord.Write("LOGNOW.TXT", "Today's news\r\n");
    Lord.Write("bar.txt", BoardOfLines(18));

    const ProgramStop stop = Program.Run(ConfigureKeys() + InstallKeys(Lord.Slash()) + Keys("q"));

    EXPECT_EQ(stop.ExitCode, 0);
    EXPECT_EQ(ReadFileBytes(ProgramFolder.Path / "ZORLACFG.CFG"), ConfigBytes());
    EXPECT_EQ(Lord.Read("ZORLA.CFG"), ConfigBytes());
    EXPECT_EQ(Lord.Read("3RDPARTY.DAT"), SampleList + Entry());
    EXPECT_EQ(Lord.Read("LOGNOW.TXT"), "Today's news\r\n" + OpeningNews);
    std::string board;
    for (int i = 3; i <= 18; ++i) board += "line " + std::to_string(i) + "\r\n";
    EXPECT_EQ(Lord.Read("bar.txt"), board + OpeningMessage);
    EXPECT_FALSE(Lord.Has("BAR1.BAK"));
}

TEST_F(InstallTest, InstallScreenShowsScanAppendAndSuccess)
{
    Lord.Write("3RDPARTY.DAT", SampleList);
    Program.Run(ConfigureKeys() + Keys("i").Type(Lord.Slash()).Enter().Code('\r'));  // input ends at the last <MORE>

    const ScreenMemory* prompt = FrameWith(Program.Session, "  Please specify which directory LORD.EXE is in.");
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(ScreenRow(*prompt, 3), "              -=-=-=-= Zorla's Bistro CONFIG V1.2 =-=-=-=-");
    EXPECT_EQ(ScreenRow(*prompt, 5), "  Please specify which directory LORD.EXE is in.");

    const std::vector<std::string> expected = {
        "  Directory : " + Lord.Slash(),  // echoed as typed; stored upper-cased
        "",
        "  That path is....VERIFIED!",
        "",
        "  Examining 3RDPARTY.DAT file...",
        "",
        "  (1) Barak's House",
        "  (2) Capture the flag",
        "",
        "  Everything appears good!",
        "  Opening " + Lord.Stored() + "3RDPARTY.DAT...",
        "",
        "  Appending Line 1: " + ProgramFolder.Slash() + "ZORLA.EXE *",
        "  Appending Line 2: Zorla's Bistro",
        "",
        "  May I announce that it is here in the Daily Happenings and such?",
        "  Choice [Y] : Y",
        "",
        "  Successfully installed Zorla's Bistro. (Yes, it's that easy!)",
        "",
        "  To try it out locally, play LORD, probably like this:",
        "  START.BAT 1 /L  <- From the LORD directory of course!",
        "",
        "<MORE>^C",
        "",
    };
    EXPECT_EQ(RowsFrom("  Directory : "), expected) << ScreenDump();
}

TEST_F(InstallTest, WithoutListNewsOrBoardTheListIsCreatedAndNothingElseIs)
{
    const ProgramStop stop = Program.Run(ConfigureKeys() + InstallKeys(Lord.Slash(), '\r', true) + Keys("q"));
    EXPECT_EQ(stop.ExitCode, 0);
    // The test clock starts at noon on 7 May 1996 and moves only while the program waits.
    EXPECT_EQ(Lord.Read("3RDPARTY.DAT"),
              ";3RDPARTY.DAT file created by Zorla'y Bistro v1.5 05/07/1996 12:00:01\r\n" + Entry());
    EXPECT_FALSE(Lord.Has("LOGNOW.TXT"));
    EXPECT_FALSE(Lord.Has("bar.txt"));
    EXPECT_FALSE(Lord.Has("BAR1.BAK"));
}

TEST_F(InstallTest, MissingListIsExplainedBeforeItIsCreated)
{
    Program.Run(ConfigureKeys() + Keys("i").Type(Lord.Slash()).Enter());
    EXPECT_TRUE(FindRow("  3RDPARTY.DAT FILE NOT FOUND!")) << ScreenDump();
    EXPECT_TRUE(FindRow("  which is called from start .bat but that is irrelevent!"));
    EXPECT_TRUE(FindRow("  I'll create a new 3rdparty.dat for you  :>"));
    EXPECT_TRUE(FindRow("<MORE>^C")) << ScreenDump();
    EXPECT_FALSE(Lord.Has("3RDPARTY.DAT"));  // the <MORE> came before the creation
}

TEST_F(InstallTest, WrongDirectoryIsRefusedAndAskedAgainAfterTwoSeconds)
{
    Lord.Write("3RDPARTY.DAT", SampleList);
    TempDir elsewhere;
    const std::string withoutSlash = Lord.Slash().substr(0, Lord.Slash().size() - 1);
    Program.Run(ConfigureKeys() + Keys("i").Type(elsewhere.Slash()).Enter());
    const ScreenMemory* refusal = FrameWith(Program.Session, "  That path is....NOT!");
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(ScreenRow(*refusal, 10), "  Er, sorry.  LORD.EXE isn't in there.  Try again please.");
    EXPECT_GE(Program.Session.SleptNanoseconds, 2'000'000'000);
    // Asked again, with the directory typed as the preset, as spelled on disk.
    EXPECT_EQ(ScreenRow(5), "  Please specify which directory LORD.EXE is in.");
    EXPECT_EQ(ScreenRow(6), "  Directory : ^C" + elsewhere.Slash().substr(2));

    // LORD's folder typed without its separator is taken with it added.
    const ProgramStop stop = Program.Run(ConfigureKeys() + Keys("i").Type(withoutSlash).Enter().Code('n').Type(" q"));
    EXPECT_EQ(stop.ExitCode, 0) << ScreenDump();
    EXPECT_EQ(FrameWith(Program.Session, "  That path is....NOT!"), nullptr);
    EXPECT_EQ(Lord.Read("3RDPARTY.DAT"), SampleList + Entry());
    EXPECT_EQ(Lord.Read("ZORLA.CFG").substr(0, ProgramFolder.Slash().size() + 2 + Lord.Stored().size()),
              ProgramFolder.Slash() + "\r\n" + Lord.Stored());
}

struct FirstKeyCase {
    const char* Name;
    bool PresetIsLord;  // else the preset names a folder without LORD.EXE
    Keys Typed;         // after I, up to the Enter that ends the directory
};

TEST_F(InstallTest, FirstKeyAtTheDirectoryPrompt)
{
    TempDir elsewhere;
    const FirstKeyCase cases[] = {
        {"Enter keeps the shown folder", true, Keys().Enter()},
        {"Backspace is passed over", false, Keys().Code(8).Type(Lord.Slash()).Enter()},
        {"Backspace and Home are passed over", false, Keys().Code(8).Extended(Scan::Home).Type(Lord.Slash()).Enter()},
    };
    for (const FirstKeyCase& c : cases) {
        // A configuration of one line presets the directory, as it stands.
        WriteFileBytes(ProgramFolder.Path / "ZORLACFG.CFG", (c.PresetIsLord ? Lord.Slash() : elsewhere.Slash()) + "\r\n");
        Lord.Write("3RDPARTY.DAT", SampleList);
        const ProgramStop stop = Program.Run(ConfigureKeys() + Keys("i") + c.Typed + Keys("n q"));
        EXPECT_EQ(stop.ExitCode, 0) << c.Name << "\n" << ScreenDump();
        EXPECT_EQ(Lord.Read("3RDPARTY.DAT"), SampleList + Entry()) << c.Name;
        EXPECT_EQ(Lord.Read("ZORLA.CFG"), ConfigBytes()) << c.Name;  // the directory as spelled
        const ScreenMemory* verified = FrameWith(Program.Session, "  That path is....VERIFIED!");
        EXPECT_NE(verified, nullptr) << c.Name;
        if (verified == nullptr) continue;
        std::vector<std::string> shown = RowsFrom(*verified, "  Directory : ");
        shown.resize(3);
        EXPECT_EQ(shown, (std::vector<std::string>{"  Directory : " + Lord.Slash(), "", "  That path is....VERIFIED!"}))
            << c.Name;
    }
}

// Escape as the first key leaves Install for the menu before anything is
// written; after another key it is only a key of the typed line.
TEST_F(InstallTest, EscapeFirstAtTheDirectoryPromptLeavesForTheMenu)
{
    Lord.Write("3RDPARTY.DAT", SampleList);
    const ProgramStop stop = Program.Run(ConfigureKeys() + Keys("i").Escape());
    EXPECT_EQ(stop.ExitCode, 255) << ScreenDump();  // the keys ran out at the menu
    EXPECT_EQ(ScreenRow(5), "  (I)nstall Zorla's Bistro to LORD") << ScreenDump();
    EXPECT_EQ(FrameWith(Program.Session, "  That path is."), nullptr);
    EXPECT_FALSE(std::filesystem::exists(ProgramFolder.Path / "ZORLACFG.CFG"));
    EXPECT_FALSE(Lord.Has("ZORLA.CFG"));
    EXPECT_EQ(Lord.Read("3RDPARTY.DAT"), SampleList);

    // Once out, Install can be chosen again.
    EXPECT_EQ(Program.Run(ConfigureKeys() + Keys("i").Escape() + Keys("i") + Keys().Type(Lord.Slash()).Enter() + Keys("n q")).ExitCode, 0)
        << ScreenDump();
    EXPECT_EQ(Lord.Read("3RDPARTY.DAT"), SampleList + Entry());
}

TEST_F(InstallTest, EnterOnAShownFolderWithoutLordIsRefusedAndShownAgain)
{
    Program.Run(ConfigureKeys() + Keys("i").Enter());
    EXPECT_NE(FrameWith(Program.Session, "  That path is....NOT!"), nullptr) << ScreenDump();
    // The preset, the program's folder, is the one kept, as spelled on disk.
    EXPECT_EQ(ScreenRow(6), "  Directory : ^C" + ProgramFolder.Slash().substr(2));
}

TEST_F(InstallTest, AlreadyInstalledIsRefusedButTheConfigurationIsWritten)
{
    const std::string list = std::string(SampleList) + "C:\\ZORLA\\ZORLA.EXE *\r\n`5ZORLA'S `2Bistro\r\n";
    Lord.Write("3RDPARTY.DAT", list);
    Program.Run(ConfigureKeys() + Keys("i").Type(Lord.Slash()).Enter());
    EXPECT_TRUE(FindRow("  (3) ZORLA'S Bistro"));
    EXPECT_TRUE(FindRow("  HOLD IT RIGHT THERE, BUB!"));
    EXPECT_TRUE(FindRow("  Zorla's Bistro appears to already be installed.  Please uninstall"));
    EXPECT_EQ(Lord.Read("3RDPARTY.DAT"), list);
    EXPECT_EQ(Lord.Read("ZORLA.CFG"), ConfigBytes());
}

TEST_F(InstallTest, InstallingTwiceIsRefusedTheSecondTime)
{
    Lord.Write("3RDPARTY.DAT", SampleList);
    Program.Run(ConfigureKeys() + InstallKeys(Lord.Slash()) + Keys("i").Type(Lord.Slash()).Enter());
    EXPECT_TRUE(FindRow("  HOLD IT RIGHT THERE, BUB!")) << ScreenDump();
    EXPECT_EQ(Lord.Read("3RDPARTY.DAT"), SampleList + Entry());
}

struct AnnouncementCase {
    int Key;
    const char* Shown;
    bool Announced;
};

TEST_F(InstallTest, AnnouncementAnswers)
{
    const AnnouncementCase cases[] = {{'\r', "Y", true}, {'y', "Y", true}, {'Y', "Y", true}, {'n', "N", false}, {'x', "X", false}};
    for (const AnnouncementCase& c : cases) {
        Lord.Write("3RDPARTY.DAT", SampleList);
        Lord.Write("LOGNOW.TXT", "");
        Program.Run(ConfigureKeys() + Keys("i").Type(Lord.Slash()).Enter().Code(c.Key));
        EXPECT_FALSE(RowsFrom(std::string("  Choice [Y] : ") + c.Shown).empty()) << ScreenDump();
        EXPECT_EQ(Lord.Read("LOGNOW.TXT"), c.Announced ? OpeningNews : "") << c.Key;
    }
}

TEST_F(InstallTest, LordFolderWithBlanksAndABackquoteTypedInAnyCase)
{
    const std::filesystem::path odd = Lord.Folder.Path / "Lord Dir `4x";
    std::filesystem::create_directory(odd);
    WriteFileBytes(odd / "lord.exe", "MZ");
    WriteFileBytes(odd / "3rdparty.dat", SampleList);
    const std::string typed = Lord.Slash() + "lord dir `4X/";
    const ProgramStop stop = Program.Run(ConfigureKeys() + InstallKeys(typed) + Keys("q"));
    EXPECT_EQ(stop.ExitCode, 0);
    EXPECT_EQ(ReadFileBytes(odd / "3rdparty.dat"), SampleList + Entry());
    // Kept as spelled on disk, whatever case it was typed in.
    EXPECT_EQ(ReadFileBytes(odd / "ZORLA.CFG"), ProgramFolder.Slash() + "\r\n" + (odd.string() + PathSeparator()) +
                                                   "\r\nThe Dragon's Lair\r\nJoe Sysop\r\nON");
    // No second spelling beside the list.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(odd)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"3rdparty.dat", "ZORLA.CFG", "lord.exe"}));
}

TEST_F(InstallTest, InstallBeforeConfigureTouchesNoFile)
{
    WriteFileBytes(ProgramFolder.Path / "ZORLACFG.CFG", "old\r\n");
    Program.Run(Keys("i"));
    EXPECT_EQ(ScreenRow(5), "  Please configure setup first!");
    EXPECT_EQ(ScreenRow(7), "<MORE>^C");
    EXPECT_EQ(ReadFileBytes(ProgramFolder.Path / "ZORLACFG.CFG"), "old\r\n");
    EXPECT_FALSE(Lord.Has("ZORLA.CFG"));
}

// The folder's field takes exactly what it keeps: the first key and 254
// more; what is typed beyond is neither shown nor kept.
TEST_F(InstallTest, TheFolderFieldShowsWhatItKeeps)
{
    Program.Run(ConfigureKeys() + Keys("i").Type("/" + std::string(300, 'x')).Enter());
    const ScreenMemory* refused = FrameWith(Program.Session, "  That path is....NOT!");
    ASSERT_NE(refused, nullptr) << ScreenDump();
    std::string shown;
    for (int row = 6; row <= 9; ++row) shown += ScreenRow(*refused, row);
    EXPECT_EQ(shown.find("  Directory : /" + std::string(254, 'x')), 0u) << shown;
    EXPECT_EQ(shown.find(std::string(255, 'x')), std::string::npos) << shown;
}

// A typed line that wrapped past the screen's edge is erased across the row
// boundary too: the screen shows what the text holds, and typing goes on
// where it stands.
TEST_F(InstallTest, BackspaceErasesAcrossTheWrapOfTheTypedLine)
{
    Keys keys = ConfigureKeys() + Keys("i").Type("/" + std::string(99, 'b'));
    for (int i = 0; i < 36; ++i) keys.Code(8);
    Program.Run(keys.Type("cd"));
    // The label takes 14 columns: the 64 characters kept and the two typed
    // after them fill row 6; the end of the keys' "^C" follows on row 7.
    EXPECT_EQ(ScreenRow(6), "  Directory : /" + std::string(63, 'b') + "cd") << ScreenDump();
    EXPECT_EQ(ScreenRow(7), "^C") << ScreenDump();
}

TEST_F(InstallTest, ConfigureTwiceKeepsTheSecondAnswers)
{
    Lord.Write("3RDPARTY.DAT", SampleList);
    Program.Run(ConfigureKeys("first bbs", "first sysop", 'y') + ConfigureKeys("second", "other one", 'n') +
                InstallKeys(Lord.Slash()) + Keys("q"));
    EXPECT_EQ(Lord.Read("ZORLA.CFG"), ProgramFolder.Slash() + "\r\n" + Lord.Stored() + "\r\nSecond\r\nOther One\r\nOFF");
}

// Answers given before stand where their fields begin: Enter keeps one,
// Backspace first erases it, a typed key starts a new one; Enter at the
// clean mode keeps it too.
TEST_F(InstallTest, ConfigureShowsTheAnswersGivenBefore)
{
    Lord.Write("3RDPARTY.DAT", SampleList);
    const Keys again = Keys("c").Enter().Code(8).Enter().Enter();
    Program.Run(ConfigureKeys("first bbs", "first sysop", 'n') + again + InstallKeys(Lord.Slash()) + Keys("q"));
    EXPECT_EQ(Lord.Read("ZORLA.CFG"), ProgramFolder.Slash() + "\r\n" + Lord.Stored() + "\r\nFirst Bbs\r\n\r\nOFF");
    const ScreenMemory* shown = FrameWith(Program.Session, "  : First Bbs");
    ASSERT_NE(shown, nullptr) << ScreenDump();
    EXPECT_EQ(ScreenRow(*shown, 5), "  Please enter the name of your BBS");
    EXPECT_EQ(ScreenRow(*shown, 7), "");  // nothing else shown before the first key

    Program.Run(ConfigureKeys("first bbs", "first sysop", 'n') + Keys("c").Type("x").Enter().Enter().Enter() +
                InstallKeys(Lord.Slash()) + Keys("q"));
    EXPECT_EQ(Lord.Read("ZORLA.CFG"), ProgramFolder.Slash() + "\r\n" + Lord.Stored() + "\r\nx\r\nFirst Sysop\r\nOFF");
}

TEST_F(InstallTest, SetupDialogScreen)
{
    Program.Run(Keys("c").Type("A VERY LONG NAME FOR A BULLETIN BOARD SYSTEM").Enter().Type("al").Enter());
    EXPECT_EQ(ScreenRow(5), "  Please enter the name of your BBS");
    EXPECT_EQ(ScreenRow(6), "  : A VERY LONG NAME FOR A BULLETIN BOARD SYSTEM");
    EXPECT_EQ(ScreenRow(8), "  Please enter the name of the SysOP on A Very Long Name For A Bulleti");
    EXPECT_EQ(ScreenRow(9), "  : al");
    EXPECT_EQ(ScreenRow(11), "  Would you like clean mode ON (Y/n) ? ^C");
}

}  // namespace
