// LORD under a DOS emulator: the drive map saved, listed and taken from the
// emulator's configuration; the DOS names that 3RDPARTY.DAT, ZORLACFG.CFG and
// ZORLA.CFG then get, from a script and from the menu; the folders DOS could
// not name, refused before anything is written; DOS names typed and read
// back; and an entry of the other form.
#include <gtest/gtest.h>

#include <filesystem>

#include "command_run.h"
#include "lord_folder.h"

namespace {

namespace fs = std::filesystem;

// A board as the emulator sees it: drive C: is a host folder holding LORD's
// folder and the add-on's, where the program lives.
struct DosBoard : ::testing::Test {
    TempDir DriveC;
    fs::path Lord = DriveC.Path / "lord";
    fs::path Zorla = DriveC.Path / "zorla";
    ProgramRun Program{(fs::create_directories(DriveC.Path / "zorla"), DriveC.Path / "zorla")};

    DosBoard()
    {
        fs::create_directories(Lord);
        WriteFileBytes(Lord / "LORD.EXE", "MZ not really a program");
        WriteFileBytes(Lord / "3RDPARTY.DAT", SampleList);
    }
    static std::string Slash(const fs::path& folder) { return ProgramBytes(folder) + PathSeparator(); }
    std::string DriveWord() const { return ProgramBytes(DriveC.Path); }
    CommandResult Run(const std::vector<std::string>& words) { return RunWords(Program, words); }
    CommandResult SaveDriveC() { return Run({"drive", "C:", DriveWord()}); }
    CommandResult Install(const std::string& folder, std::vector<std::string> more = {})
    {
        std::vector<std::string> words = {"install", folder, "--bbs", "b", "--sysop", "s", "--clean", "--no-announce"};
        words.insert(words.end(), more.begin(), more.end());
        return Run(words);
    }
    std::string Config(const std::string& programLine, const std::string& lordLine) const
    {
        return programLine + "\r\n" + lordLine + "\r\nb\r\ns\r\nON";  // names of one letter kept in lower case
    }
    static constexpr const char* DosEntry = "C:\\ZORLA\\ZORLA.EXE *\r\n`5Zorla's Bistro`2\r\n";
    std::vector<fs::path> Folders() const { return {Lord, Zorla}; }
};

TEST_F(DosBoard, AScriptedInstallUnderTheSavedMapWritesDosNames)
{
    const CommandResult saved = SaveDriveC();
    ASSERT_EQ(saved.ExitCode, 0) << saved.Errors;
    EXPECT_EQ(ReadFileBytes(Zorla / "ZORLACFG.DRV"), "C:=" + Slash(DriveC.Path) + "\r\n");
    EXPECT_EQ(Run({"drive"}).Out, "C: " + Slash(DriveC.Path) + "\n");

    const CommandResult installed = Install(Slash(Lord));
    ASSERT_EQ(installed.ExitCode, 0) << installed.Errors;
    EXPECT_EQ(ReadFileBytes(Lord / "3RDPARTY.DAT"), SampleList + std::string(DosEntry));
    EXPECT_EQ(ReadFileBytes(Zorla / "ZORLACFG.CFG"), Config("C:\\ZORLA\\", "C:\\LORD\\"));
    EXPECT_EQ(ReadFileBytes(Lord / "ZORLA.CFG"), ReadFileBytes(Zorla / "ZORLACFG.CFG"));
    // The report names both: the host folder, and what DOS programs read.
    const std::size_t lord = installed.Out.find(ProgramBytes(Lord));
    const std::size_t zorla = installed.Out.find(ProgramBytes(Zorla));
    EXPECT_NE(installed.Out.find(": LORD's folder, C:\\LORD\\ to DOS programs\n", lord), std::string::npos) << installed.Out;
    EXPECT_NE(installed.Out.find(": the add-on's folder, C:\\ZORLA\\ to DOS programs\n", zorla), std::string::npos);

    // Given again, by its DOS name in any case: nothing to do.
    const FolderSnapshot before = TakeSnapshot(Folders());
    const CommandResult again = Install("c:\\lord");
    EXPECT_EQ(again.ExitCode, 0) << again.Errors;
    EXPECT_NE(again.Out.find("listed already, nothing to do\n"), std::string::npos) << again.Out;
    EXPECT_EQ(TakeSnapshot(Folders()).Bytes, before.Bytes);

    // Uninstall, also by the DOS name, takes the entry out.
    const CommandResult removed = Run({"uninstall", "C:\\LORD\\", "--no-announce"});
    EXPECT_EQ(removed.ExitCode, 0) << removed.Errors;
    EXPECT_EQ(ReadFileBytes(Lord / "3RDPARTY.DAT"), SampleList);
}

TEST_F(DosBoard, WithoutAMapNothingChanges)
{
    const CommandResult installed = Install(Slash(Lord));
    ASSERT_EQ(installed.ExitCode, 0) << installed.Errors;
    EXPECT_EQ(ReadFileBytes(Lord / "3RDPARTY.DAT"), SampleList + Slash(Zorla) + "ZORLA.EXE *\r\n`5Zorla's Bistro`2\r\n");
    EXPECT_EQ(ReadFileBytes(Lord / "ZORLA.CFG"), Config(Slash(Zorla), Slash(Lord)));
    EXPECT_EQ(installed.Out.find("to DOS programs"), std::string::npos);
    EXPECT_FALSE(fs::exists(Zorla / "ZORLACFG.DRV"));
}

TEST_F(DosBoard, TheDriveThatHoldsAFolderMostCloselyNamesIt)
{
    ASSERT_EQ(SaveDriveC().ExitCode, 0);
    ASSERT_EQ(Run({"drive", "d", ProgramBytes(Lord)}).ExitCode, 0);
    ASSERT_EQ(Install(Slash(Lord)).ExitCode, 0);
    EXPECT_EQ(ReadFileBytes(Lord / "ZORLA.CFG"), Config("C:\\ZORLA\\", "D:\\"));
}

TEST_F(DosBoard, ADriveGivenForOneRunStandsOverTheSavedOneAndIsNotSaved)
{
    TempDir elsewhere;
    ASSERT_EQ(Run({"drive", "C:", ProgramBytes(elsewhere.Path)}).ExitCode, 0);
    const std::string saved = ReadFileBytes(Zorla / "ZORLACFG.DRV");
    const CommandResult installed = Install(Slash(Lord), {"--drive=C:=" + DriveWord()});
    ASSERT_EQ(installed.ExitCode, 0) << installed.Errors;
    EXPECT_EQ(ReadFileBytes(Lord / "ZORLA.CFG"), Config("C:\\ZORLA\\", "C:\\LORD\\"));
    EXPECT_EQ(ReadFileBytes(Zorla / "ZORLACFG.DRV"), saved);
}

// Folders the emulator would show under a name it makes up, or that DOS
// cannot reach: refused, naming the folder, with nothing written.
struct RefusedCase {
    const char* Name;
    const char* Folder;  // below drive C:
    const char* Said;
};
void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.Name; }
struct RefusedFolder : DosBoard, ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedFolder, IsRefusedWithNothingWritten)
{
    const RefusedCase& c = GetParam();
    const fs::path odd = DriveC.Path / c.Folder;
    fs::create_directories(odd);
    WriteFileBytes(odd / "LORD.EXE", "MZ");
    WriteFileBytes(odd / "3RDPARTY.DAT", SampleList);
    ASSERT_EQ(SaveDriveC().ExitCode, 0);
    const FolderSnapshot before = TakeSnapshot({odd, Zorla});
    const CommandResult result = Install(ProgramBytes(odd));
    EXPECT_EQ(result.ExitCode, 65) << result.Errors;
    EXPECT_NE(result.Errors.find(c.Said), std::string::npos) << result.Errors;
    EXPECT_NE(result.Errors.find("nothing was written"), std::string::npos) << result.Errors;
    EXPECT_EQ(TakeSnapshot({odd, Zorla}).Bytes, before.Bytes);
}

const RefusedCase RefusedCases[] = {
    {"Blank", "my games/lord", "\"my games\""},
    {"LongName", "lordgame2000", "longer than DOS's 8.3"},
    {"LongExtension", "lord.game", "longer than DOS's 8.3"},
    {"SecondDot", "lord.1.2", "a second dot"},
    {"Plus", "lord+1", "does not allow"},
#ifndef _WIN32  // Windows itself keeps such a folder from being made
    {"Device", "con/lord", "device"},
#endif
    {"Deep", "aaaaaaaa/bbbbbbbb/cccccccc/dddddddd/eeeeeeee/ffffffff/gggggggg/lord", "longer than 64 characters"},
};

INSTANTIATE_TEST_SUITE_P(DosNames, RefusedFolder, ::testing::ValuesIn(RefusedCases),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.Name); });

TEST_F(DosBoard, AFolderOnNoDriveOfTheMapIsRefused)
{
    TempDir elsewhere;
    WriteFileBytes(elsewhere.Path / "LORD.EXE", "MZ");
    ASSERT_EQ(SaveDriveC().ExitCode, 0);
    const CommandResult result = Install(ProgramBytes(elsewhere.Path));
    EXPECT_EQ(result.ExitCode, 65);
    EXPECT_NE(result.Errors.find(Slash(elsewhere.Path) + " is on no drive of the drive map"), std::string::npos) << result.Errors;
    EXPECT_FALSE(fs::exists(elsewhere.Path / "ZORLA.CFG"));
    EXPECT_FALSE(fs::exists(Zorla / "ZORLACFG.CFG"));
    // A DOS name on a drive the map does not hold names no folder (on
    // Windows it is a folder of the host's own, and not there).
#ifdef _WIN32
    EXPECT_EQ(Install("E:\\LORD\\").ExitCode, 66);
#else
    EXPECT_EQ(Install("E:\\LORD\\").ExitCode, 65);
#endif
}

#ifndef _WIN32
TEST_F(DosBoard, CaseTwinsOnTheWayAreRefusedNamingBoth)
{
    fs::create_directories(DriveC.Path / "LORD");
    WriteFileBytes(DriveC.Path / "LORD" / "LORD.EXE", "MZ");
    ASSERT_EQ(SaveDriveC().ExitCode, 0);
    const CommandResult result = Install(ProgramBytes(Lord));
    EXPECT_EQ(result.ExitCode, 65);
    EXPECT_NE(result.Errors.find("\"LORD\" and \"lord\""), std::string::npos) << result.Errors;
    EXPECT_FALSE(fs::exists(DriveC.Path / "LORD" / "ZORLA.CFG"));
    EXPECT_EQ(ReadFileBytes(Lord / "3RDPARTY.DAT"), SampleList);
}
#endif

TEST_F(DosBoard, TheDriveCommandsWordsAndExitCodes)
{
    EXPECT_EQ(Run({"drive", "C:"}).ExitCode, 64);
    EXPECT_EQ(Run({"drive", "CC:", DriveWord()}).ExitCode, 64);
    EXPECT_EQ(Run({"drive", "C:", DriveWord(), "--from", "x"}).ExitCode, 64);
    EXPECT_EQ(Run({"install", Slash(Lord), "--drive", "C:"}).ExitCode, 64);
    EXPECT_EQ(Run({"drive", "C:", ProgramBytes(DriveC.Path / "missing")}).ExitCode, 66);
    EXPECT_FALSE(fs::exists(Zorla / "ZORLACFG.DRV"));

    ASSERT_EQ(SaveDriveC().ExitCode, 0);
    ASSERT_EQ(Run({"drive", "e:", ProgramBytes(Lord)}).ExitCode, 0);
    EXPECT_EQ(Run({"drive"}).Out, "C: " + Slash(DriveC.Path) + "\nE: " + Slash(Lord) + "\n");
    // Saved again, a letter is replaced; taken out, it is gone; the last
    // one taken out leaves no map.
    ASSERT_EQ(Run({"drive", "E:", ProgramBytes(Zorla)}).ExitCode, 0);
    EXPECT_EQ(Run({"drive"}).Out, "C: " + Slash(DriveC.Path) + "\nE: " + Slash(Zorla) + "\n");
    EXPECT_EQ(Run({"drive", "E:", "--remove"}).ExitCode, 0);
    EXPECT_EQ(Run({"drive", "E:", "--remove"}).ExitCode, 0);
    EXPECT_EQ(Run({"drive", "C:", "--remove"}).ExitCode, 0);
    EXPECT_FALSE(fs::exists(Zorla / "ZORLACFG.DRV"));

    // A map that cannot be read is neither used nor written over.
    WriteFileBytes(Zorla / "ZORLACFG.DRV", "C:=/x/\r\nnonsense\r\n");
    const CommandResult listed = Run({"drive"});
    EXPECT_EQ(listed.ExitCode, 65);
    EXPECT_NE(listed.Errors.find("line 2 is no drive"), std::string::npos) << listed.Errors;
    EXPECT_EQ(Run({"drive", "C:", DriveWord()}).ExitCode, 65);
    EXPECT_EQ(Install(Slash(Lord)).ExitCode, 65);
    EXPECT_EQ(ReadFileBytes(Lord / "3RDPARTY.DAT"), SampleList);
}

#ifndef _WIN32  // the configurations name POSIX folders
TEST_F(DosBoard, TheDrivesAreTakenFromTheEmulatorsConfiguration)
{
    TempDir emulator;
    const fs::path conf = emulator.Path / "dosbox.conf";
    WriteFileBytes(conf, "[sdl]\nfullscreen=false\n[autoexec]\nmount c \"" + ProgramBytes(DriveC.Path) +
                             "\" -freesize 100\nmount d /no/such/folder\nimgmount e /tmp/cd.iso -t iso\nc:\ncd \\lord\nexit\n");
    const CommandResult taken = Run({"drive", "--from", ProgramBytes(conf)});
    ASSERT_EQ(taken.ExitCode, 0) << taken.Errors;
    EXPECT_NE(taken.Out.find(":4: C: " + Slash(DriveC.Path)), std::string::npos) << taken.Out;
    EXPECT_NE(taken.Out.find(":5: passed over, the folder /no/such/folder/ is not there"), std::string::npos) << taken.Out;
    EXPECT_NE(taken.Out.find(":6: passed over, a disk or CD image"), std::string::npos) << taken.Out;
    EXPECT_EQ(ReadFileBytes(Zorla / "ZORLACFG.DRV"), "C:=" + Slash(DriveC.Path) + "\r\n");

    const fs::path batch = emulator.Path / "AUTOEXEC.BAT";
    WriteFileBytes(batch, "@echo off\r\nlredir2 d: linux\\fs" + ProgramBytes(Lord) + "\r\n");
    ASSERT_EQ(Run({"drive", "--from=" + ProgramBytes(batch)}).ExitCode, 0);
    EXPECT_EQ(Run({"drive"}).Out, "C: " + Slash(DriveC.Path) + "\nD: " + Slash(Lord) + "\n");

    WriteFileBytes(conf, "[autoexec]\nc:\n");
    EXPECT_EQ(Run({"drive", "--from", ProgramBytes(conf)}).ExitCode, 65);
    WriteFileBytes(conf, "just some text\n");
    EXPECT_EQ(Run({"drive", "--from", ProgramBytes(conf)}).ExitCode, 65);
    EXPECT_EQ(Run({"drive", "--from", ProgramBytes(emulator.Path / "none.conf")}).ExitCode, 66);
}
#endif

// The menu: the map's line under the two folders, the DOS names written by
// Install, a DOS name typed at its prompt, and one read back at the next start.
TEST_F(DosBoard, TheMenuInstallsWithDosNamesAndShowsThem)
{
    Program.Run("");
    EXPECT_EQ(ScreenRow(12), "");  // without a map, the menu as it always was
    ASSERT_EQ(SaveDriveC().ExitCode, 0);
    Program.Run("");
    EXPECT_EQ(ScreenRow(12), "  DOS names them       :C:\\ZORLA\\ and C:\\ZORLA\\") << ScreenDump();

    const ProgramStop stop = Program.Run(ConfigureKeys() + InstallKeys("c:\\lord\\", 'n') + Keys("q"));
    ASSERT_EQ(stop.ExitCode, 0) << ScreenDump();
    EXPECT_EQ(ReadFileBytes(Lord / "3RDPARTY.DAT"), SampleList + std::string(DosEntry));
    EXPECT_EQ(ReadFileBytes(Lord / "ZORLA.CFG"),
              "C:\\ZORLA\\\r\nC:\\LORD\\\r\nThe Dragon's Lair\r\nJoe Sysop\r\nON");
    EXPECT_NE(FrameWith(Program.Session, "  Appending Line 1: C:\\ZORLA\\ZORLA.EXE *"), nullptr);

    // The next start takes line 2 back to LORD's host folder.
    Program.Run("");
    EXPECT_EQ(ScreenRow(11), "  Path to LORD set to  :" + Slash(Lord)) << ScreenDump();
    EXPECT_EQ(ScreenRow(12), "  DOS names them       :C:\\ZORLA\\ and C:\\LORD\\");
    // Without the drive, the line names no folder here: no preset (on
    // Windows it names the host's own C:\LORD\).
    ASSERT_EQ(Run({"drive", "C:", "--remove"}).ExitCode, 0);
    Program.Run("");
#ifdef _WIN32
    EXPECT_EQ(ScreenRow(11), "  Path to LORD set to  :C:\\LORD\\") << ScreenDump();
#else
    EXPECT_EQ(ScreenRow(11), "  Path to LORD set to  :" + Slash(Zorla)) << ScreenDump();
#endif
}

TEST_F(DosBoard, TheMenuRefusesAFolderDosCannotNameAndAsksAgain)
{
    const fs::path odd = DriveC.Path / "my games";
    fs::create_directories(odd);
    WriteFileBytes(odd / "LORD.EXE", "MZ");
    ASSERT_EQ(SaveDriveC().ExitCode, 0);
    const ProgramStop stop = Program.Run(ConfigureKeys() + Keys("i").Type(Slash(odd)).Enter());
    EXPECT_EQ(stop.ExitCode, 255);
    const ScreenMemory* refusal = FrameWith(Program.Session, "  That path is....NOT!");
    ASSERT_NE(refusal, nullptr) << ScreenDump();
    EXPECT_EQ(ScreenRow(*refusal, 10).rfind("  Er, sorry.  DOS has no name for \"my games\"", 0), 0u) << ScreenRow(*refusal, 10);
    EXPECT_EQ(ScreenRow(5), "  Please specify which directory LORD.EXE is in.");  // asked again
    EXPECT_FALSE(fs::exists(odd / "ZORLA.CFG"));
    EXPECT_FALSE(fs::exists(Zorla / "ZORLACFG.CFG"));
}

// An entry written before the map (a host name) is found, left, and said;
// Uninstall takes it out all the same.
TEST_F(DosBoard, AnEntryOfTheOtherFormIsFoundAndSaid)
{
    const std::string hostEntry = Slash(Zorla) + "ZORLA.EXE *\r\n`5Zorla's Bistro`2\r\n";
    ASSERT_EQ(Install(Slash(Lord)).ExitCode, 0);
    ASSERT_EQ(ReadFileBytes(Lord / "3RDPARTY.DAT"), SampleList + hostEntry);
    ASSERT_EQ(SaveDriveC().ExitCode, 0);

    const CommandResult again = Install(Slash(Lord));
    EXPECT_EQ(again.ExitCode, 0) << again.Errors;
    EXPECT_NE(again.Out.find("listed as \"" + Slash(Zorla) + "ZORLA.EXE *\"; to list it as \"C:\\ZORLA\\ZORLA.EXE *\", uninstall, then install"),
              std::string::npos)
        << again.Out;
    EXPECT_EQ(ReadFileBytes(Lord / "3RDPARTY.DAT"), SampleList + hostEntry);

    Program.Run(ConfigureKeys() + InstallKeys(Slash(Lord)));
    const ScreenMemory* refused = FrameWith(Program.Session, "  HOLD IT RIGHT THERE, BUB!");
    ASSERT_NE(refused, nullptr) << ScreenDump();
    // Said under the refusal, wrapped as a long folder wraps.
    const std::vector<std::string> said = RowsFrom(*refused, "  It is listed as " + Slash(Zorla));
    ASSERT_GE(said.size(), 3u) << ScreenDump();
    std::string rows;  // as the screen holds them: 80 columns a row
    for (int i = 0; i < 3; ++i) rows += said[i] + std::string(80 - said[i].size(), ' ');
    EXPECT_NE(rows.find("ZORLA.EXE *; to list it as C:\\ZORLA\\ZORLA.EXE *,"), std::string::npos) << rows;
    EXPECT_EQ(ReadFileBytes(Lord / "3RDPARTY.DAT"), SampleList + hostEntry);

    ASSERT_EQ(Run({"uninstall", Slash(Lord), "--no-announce"}).ExitCode, 0);
    EXPECT_EQ(ReadFileBytes(Lord / "3RDPARTY.DAT"), SampleList);
}

TEST_F(DosBoard, ADosLordWithoutAMapGetsAHintOnce)
{
    // A DOS program's header: relocations at 1Ch, no pointer to a newer header.
    std::string dos = "MZ" + std::string(62, '\0');
    dos[24] = 0x1c;
    WriteFileBytes(Lord / "LORD.EXE", dos + std::string(100, '\x90'));
    const CommandResult hinted = Install(Slash(Lord));
    EXPECT_EQ(hinted.ExitCode, 0) << hinted.Errors;
    EXPECT_NE(hinted.Errors.find("LORD.EXE is a DOS program: give DOS names with zorlacfg.exe drive C: FOLDER"), std::string::npos)
        << hinted.Errors;

    // A Windows program (a PE header after the DOS stub) gets none.
    std::string windows = "MZ" + std::string(62, '\0') + std::string(64, '\0') + "PE" + std::string(30, '\0');
    windows[24] = 0x40;
    windows[60] = static_cast<char>(128);
    WriteFileBytes(Lord / "LORD.EXE", windows);
    fs::remove(Lord / "3RDPARTY.DAT");
    EXPECT_EQ(Install(Slash(Lord)).Errors, "");

    // With a map, none either.
    WriteFileBytes(Lord / "LORD.EXE", dos);
    ASSERT_EQ(SaveDriveC().ExitCode, 0);
    EXPECT_EQ(Install(Slash(Lord)).Errors, "");
}

TEST_F(DosBoard, TheAutoDeletionTakesTheMapWithTheConfiguration)
{
    ASSERT_EQ(SaveDriveC().ExitCode, 0);
    ASSERT_EQ(Install(Slash(Lord)).ExitCode, 0);
    const CommandResult removed = Run({"uninstall", "--no-announce", "--delete-files"});
    EXPECT_EQ(removed.ExitCode, 0) << removed.Errors;
    EXPECT_FALSE(fs::exists(Zorla / "ZORLACFG.DRV"));
    EXPECT_FALSE(fs::exists(Zorla / "ZORLACFG.CFG"));
}

}  // namespace
