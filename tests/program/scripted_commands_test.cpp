// install and uninstall run from a script, in-process on real temporary
// folders: the same bytes as the menu's actions given the same answers, a
// second run that changes nothing, the dry run, and the exit codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "command_run.h"
#include "listing_compare.h"
#include "lord_folder.h"
#include "runtime/console.h"
#include "runtime/host.h"
#include "support/text_routines.h"

namespace {

namespace fs = std::filesystem;

struct ScriptedCommandsTest : ::testing::Test {
    TempDir ProgramFolder;
    LordFolder Lord;
    ProgramRun Program{ProgramFolder.Path};

    std::vector<fs::path> Folders() const { return {ProgramFolder.Path, Lord.Folder.Path}; }
    std::string ConfigFile() const { return ReadFileBytes(ProgramFolder.Path / "ZORLACFG.CFG"); }
    std::string Entry() const { return ProgramFolder.Slash() + "ZORLA.EXE *\r\n`5Zorla's Bistro`2\r\n"; }
    void WriteHostFiles(bool withList = true) const
    {
        if (withList) Lord.Write("3RDPARTY.DAT", SampleList);
        Lord.Write("LOGNOW.TXT", "news of the day\r\n");
        Lord.Write("bar.txt", BoardOfLines(20));
    }
    // Installed as the menu leaves it: the entry, and the configuration
    // naming LORD's folder.
    void WriteInstalled() const
    {
        WriteHostFiles();
        Lord.Write("3RDPARTY.DAT", std::string(SampleList) + Entry());
        const std::string config = ProgramFolder.Slash() + "\r\n" + Lord.Stored() + "\r\nThe Lair\r\nJoe\r\nON";
        WriteFileBytes(ProgramFolder.Path / "ZORLACFG.CFG", config);
        Lord.Write("ZORLA.CFG", config);
        for (const char* name : {"zorla.exe", "zorla.doc", "file_id.diz", "zorlacfg.exe"})
            WriteFileBytes(ProgramFolder.Path / name, name);
        Lord.Write("zorla.dat", "players");
    }
};

// The menu's bytes against the command's, from the same files: every file
// of both folders, byte for byte.
struct SameAsMenuCase {
    const char* Name;
    bool ListThere;
    std::string BbsName, SysopName;
    char CleanKey;     // at Configure's question
    int AnnounceKey;   // at Install's question
    std::vector<std::string> Options;
};
void PrintTo(const SameAsMenuCase& c, std::ostream* out) { *out << c.Name; }

struct InstallSameAsMenu : ScriptedCommandsTest, ::testing::WithParamInterface<SameAsMenuCase> {};

// The header line of a list made new holds the time, which the menu's pauses move on.
std::string WithoutListHeader(const std::string& name, std::string bytes)
{
    if (name.size() >= 12 && UpperText(name.substr(name.size() - 12)) == "3RDPARTY.DAT" && bytes.rfind(";3RDPARTY.DAT file created", 0) == 0)
        bytes.erase(0, bytes.find('\n'));
    return bytes;
}

TEST_P(InstallSameAsMenu, WritesTheBytesThatTheMenuWrites)
{
    const SameAsMenuCase& c = GetParam();
    WriteHostFiles(c.ListThere);
    const FolderSnapshot before = TakeSnapshot(Folders());
    Program.Run(ConfigureKeys(c.BbsName, c.SysopName, c.CleanKey) + InstallKeys(Lord.Typed(), c.AnnounceKey, !c.ListThere) + Keys("q"));
    ASSERT_EQ(Program.Stop.ExitCode, 0) << ScreenDump();
    const FolderSnapshot byMenu = TakeSnapshot(Folders());
    PutBack(before, Folders());

    std::vector<std::string> words = {"install", Lord.Slash()};
    words.insert(words.end(), c.Options.begin(), c.Options.end());
    const CommandResult result = RunWords(Program, words);
    EXPECT_EQ(result.ExitCode, 0) << result.Errors;
    EXPECT_EQ(result.Errors, "");
    const FolderSnapshot byCommand = TakeSnapshot(Folders());
    ASSERT_EQ(byCommand.Bytes.size(), byMenu.Bytes.size());
    for (const auto& [name, bytes] : byMenu.Bytes)
        EXPECT_EQ(WithoutListHeader(name, byCommand.Bytes.at(name)), WithoutListHeader(name, bytes)) << name;
    EXPECT_NE(byCommand.Bytes.at((Lord.Folder.Path / "3RDPARTY.DAT").string()).find(Entry()), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, InstallSameAsMenu,
    ::testing::Values(
        SameAsMenuCase{"Announced", true, "the dragon's lair", "joe sysop", 'y', '\r',
                       {"--bbs", "the dragon's lair", "--sysop", "joe sysop", "--clean"}},
        // Names cut to 30 and capitalised as the dialog keeps them.
        SameAsMenuCase{"NotAnnouncedCleanOff", true, "THE VERY LONG NAME OF A DRAGON'S LAIR BBS", "JO", 'n', 'n',
                       {"--no-announce", "--bbs", "THE VERY LONG NAME OF A DRAGON'S LAIR BBS", "--sysop", "JO", "--no-clean"}},
        SameAsMenuCase{"NoListYet", false, "lair", "joe", 'y', 'y', {"--bbs", "lair", "--sysop", "joe", "--clean", "--announce"}}),
    [](const ::testing::TestParamInfo<SameAsMenuCase>& info) { return std::string(info.param.Name); });

struct UninstallSameAsMenuCase {
    const char* Name;
    char DeletionKey;
    std::vector<std::string> Words;
};
void PrintTo(const UninstallSameAsMenuCase& c, std::ostream* out) { *out << c.Name; }

struct UninstallSameAsMenu : ScriptedCommandsTest, ::testing::WithParamInterface<UninstallSameAsMenuCase> {};

TEST_P(UninstallSameAsMenu, ChangesAndDeletesWhatTheMenuDoes)
{
    const UninstallSameAsMenuCase& c = GetParam();
    WriteInstalled();
    const FolderSnapshot before = TakeSnapshot(Folders());
    Program.Run(Keys("u").Type(" ").Code(c.DeletionKey) + Keys("q"));
    ASSERT_EQ(Program.Stop.ExitCode, 0) << ScreenDump();
    const FolderSnapshot byMenu = TakeSnapshot(Folders());
    PutBack(before, Folders());

    const CommandResult result = RunWords(Program, c.Words);
    EXPECT_EQ(result.ExitCode, 0) << result.Errors;
    EXPECT_EQ(TakeSnapshot(Folders()).Bytes, byMenu.Bytes);
}

INSTANTIATE_TEST_SUITE_P(Answers, UninstallSameAsMenu,
                         ::testing::Values(UninstallSameAsMenuCase{"FilesKept", 'n', {"uninstall"}},
                                           UninstallSameAsMenuCase{"FilesDeleted", '$', {"uninstall", "--delete-files"}}),
                         [](const ::testing::TestParamInfo<UninstallSameAsMenuCase>& info) {
                             return std::string(info.param.Name);
                         });

TEST_F(ScriptedCommandsTest, SaysEachFileChangedOnStandardOutput)
{
    WriteHostFiles();
    const CommandResult install = RunWords(Program, {"install", Lord.Slash(), "--bbs", "b", "--sysop", "s", "--clean"});
    const std::string lord = Lord.Slash();
    EXPECT_EQ(install.Out, ProgramFolder.Slash() + "ZORLACFG.CFG: written\n" +
                               lord + "ZORLA.CFG: written\n" +
                               lord + "3RDPARTY.DAT: entry added at line 6\n" +
                               lord + "LOGNOW.TXT: two lines appended\n" +
                               lord + "bar.txt: rotated, keeping 16 of its lines and adding 2\n");
    const CommandResult uninstall = RunWords(Program, {"uninstall", "--no-announce", "--delete-files"});
    EXPECT_EQ(uninstall.Out, lord + "3RDPARTY.DAT: entry removed\n" + ProgramFolder.Slash() + "ZORLACFG.CFG: deleted\n" +
                                 lord + "ZORLA.CFG: deleted\n");
    EXPECT_EQ(Lord.Read("LOGNOW.TXT").find("CLOSED"), std::string::npos) << "--no-announce announced";
}

// The line said for the entry is the one it starts at in the list
// afterwards, by the line feeds before it, whatever the list's line ends,
// however long its lines and wherever its read windows end, and in a dry
// run the same; the list is read once for it where no Ctrl-Z cuts it.
struct EntryLineCase {
    const char* Name;
    std::string List;
};

std::string EntryLineList(std::mt19937& random, std::size_t size, const char* const lineEnd)
{
    std::string list;
    for (int number = 1; list.size() < size; ++number) {
        list += PlainEntry(random, number);
        if (number % 50 == 0) list += HostileLine(random, random() % 300, false) + lineEnd;
        if (number % 333 == 0) list += "C:\\LONG.EXE\r\n" + std::string(70000 + random() % 9000, 'w') + lineEnd;
    }
    return list;
}

TEST_F(ScriptedCommandsTest, SaysTheLineTheEntryStartsAt)
{
    std::mt19937 random(2000);
    std::vector<EntryLineCase> cases = {
        {"CR LF", SampleList},
        {"LF alone", ";comment\nC:\\A.EXE\n`2A\n"},
        {"no line end at the end", "C:\\A.EXE\r\n`2A"},
        {"a lone CR at the end", "C:\\A.EXE\r\n`2A\r"},
        {"lone CRs", "C:\\A.EXE\r`2A\rC:\\B.EXE\r\n`2B\r\n"},
        {"empty", ""},
        {"a Ctrl-Z at the end", std::string(SampleList) + "\x1a"},
        {"text after a Ctrl-Z", std::string(SampleList) + "\x1a\r\n" + std::string(300, 'x') + "\nmore\n"},
        {"three windows and more, CR LF", EntryLineList(random, 3 * 65536 + 999, "\r\n")},
        {"three windows and more, LF alone", EntryLineList(random, 3 * 65536 + 4321, "\n")},
        {"a last line across a window's edge without its end", EntryLineList(random, 65536 - 40, "\r\n") + std::string(100, 'e')},
    };
    for (const EntryLineCase& c : cases)
        for (bool dry : {true, false}) {
            WriteHostFiles();
            Lord.Write("3RDPARTY.DAT", c.List);
            std::vector<std::string> words = {"install", Lord.Slash(), "--bbs", "b", "--sysop", "s", "--clean", "--no-announce"};
            if (dry) words.push_back("--dry-run");
            const CommandResult result = RunWords(Program, words);
            ASSERT_EQ(result.ExitCode, 0) << c.Name << ": " << result.Errors;
            if (dry) {
                ASSERT_EQ(Lord.Read("3RDPARTY.DAT"), c.List) << c.Name;
                continue;
            }
            const std::string after = Lord.Read("3RDPARTY.DAT");
            ASSERT_GE(after.size(), Entry().size());
            const std::string before = after.substr(0, after.size() - Entry().size());
            ASSERT_EQ(after.substr(before.size()), Entry()) << c.Name;
            const std::string line = std::to_string(std::count(before.begin(), before.end(), '\n') + 1);
            EXPECT_NE(result.Out.find("3RDPARTY.DAT: entry added at line " + line + "\n"), std::string::npos) << c.Name << "\n" << result.Out;
            const std::size_t said = result.Out.find("3RDPARTY.DAT: ");
            ASSERT_NE(said, std::string::npos);
            // The dry run before it said the same line.
            WriteHostFiles();
            Lord.Write("3RDPARTY.DAT", c.List);
            words.push_back("--dry-run");
            const CommandResult dryAgain = RunWords(Program, words);
            EXPECT_NE(dryAgain.Out.find("3RDPARTY.DAT: would get the entry at line " + line + "\n"), std::string::npos)
                << c.Name << "\n" << dryAgain.Out;
        }
    // A list that the command makes: its header line, then the entry.
    fs::remove(Lord.Folder.Path / "3RDPARTY.DAT");
    WriteHostFiles(false);
    const CommandResult made = RunWords(Program, {"install", Lord.Slash(), "--bbs", "b", "--sysop", "s", "--clean"});
    EXPECT_NE(made.Out.find("3RDPARTY.DAT: entry added at line 2\n"), std::string::npos) << made.Out;
}

// The dots and pauses are for a reader of the screen: a script waits on
// none of them, while the menu keeps every one.
TEST_F(ScriptedCommandsTest, MakesNoneOfTheScreensPauses)
{
    WriteHostFiles();
    const CommandResult installed = RunWords(Program, {"install", Lord.Slash(), "--bbs", "b", "--sysop", "s", "--clean"});
    ASSERT_EQ(installed.ExitCode, 0) << installed.Errors;
    const CommandResult removed = RunWords(Program, {"uninstall", "--delete-files"});
    ASSERT_EQ(removed.ExitCode, 0) << removed.Errors;
    EXPECT_EQ(Program.Session.SleptNanoseconds, 0);

    WriteHostFiles();
    Program.Run(ConfigureKeys() + InstallKeys(Lord.Slash()) + Keys("q"));
    EXPECT_GE(Program.Session.SleptNanoseconds, 1'000'000'000LL);  // the loading dots, the That path is dots, ...
}

TEST_F(ScriptedCommandsTest, SecondRunFindsNothingToDoAndTouchesNothing)
{
    WriteHostFiles();
    const std::vector<std::string> install = {"install", Lord.Slash(), "--bbs", "b", "--sysop", "s", "--no-clean"};
    ASSERT_EQ(RunWords(Program, install).ExitCode, 0);
    const FolderSnapshot installed = TakeSnapshot(Folders());
    // Without the answers, those saved by the first run.
    for (const std::vector<std::string>& again : {install, std::vector<std::string>{"install", Lord.Slash()}}) {
        const CommandResult second = RunWords(Program, again);
        EXPECT_EQ(second.ExitCode, 0);
        EXPECT_EQ(second.Out, Lord.Slash() + "3RDPARTY.DAT: Zorla's Bistro is listed already, nothing to do\n");
        const FolderSnapshot now = TakeSnapshot(Folders());
        EXPECT_EQ(now.Bytes, installed.Bytes);
        EXPECT_EQ(now.Times, installed.Times);
    }

    ASSERT_EQ(RunWords(Program, {"uninstall"}).ExitCode, 0);
    const FolderSnapshot uninstalled = TakeSnapshot(Folders());
    const CommandResult second = RunWords(Program, {"uninstall"});
    EXPECT_EQ(second.ExitCode, 0);
    EXPECT_EQ(second.Out, Lord.Slash() + "3RDPARTY.DAT: Zorla's Bistro is not listed, nothing to do\n");
    const FolderSnapshot now = TakeSnapshot(Folders());
    EXPECT_EQ(now.Bytes, uninstalled.Bytes);
    EXPECT_EQ(now.Times, uninstalled.Times);
}

#ifndef _WIN32
// The folder given to nobody, who may not add a name to it: the program,
// run by root, works there as its owner. Only root can give it away.
bool MakeUnchangeable(const fs::path& folder)
{
    if (geteuid() != 0) return false;
    return chown(folder.c_str(), 65534, 65534) == 0 && chmod(folder.c_str(), 0555) == 0;
}
void MakeChangeable(const fs::path& folder)
{
    EXPECT_EQ(chmod(folder.c_str(), 0755), 0);
    EXPECT_EQ(chown(folder.c_str(), 0, 0), 0);
}
#else
bool MakeUnchangeable(const fs::path&) { return false; }
void MakeChangeable(const fs::path&) {}
#endif

// Uninstall's rewrite looks for the entry itself where the folder may be
// changed, and gives its new list up where there is none; where the folder
// may not be changed, the look comes first: either way a list that does not
// list the add-on is left as it was, and no file is made or left.
TEST_F(ScriptedCommandsTest, AListWithoutTheAddOnIsLeftAsItWas)
{
    const std::string notListed = std::string(SampleList) + "C:\\BBS\\ZORLA\\ZORLA.COM *\r\nnot the add-on\r\n";
    struct Folder {
        const char* Name;
        bool Changeable;
    };
    for (const Folder& folder : {Folder{"a folder that may be changed", true}, Folder{"a folder that may not be", false}}) {
        WriteHostFiles();
        for (const bool listed : {false, true}) {
            Lord.Write("3RDPARTY.DAT", listed ? notListed + Entry() : notListed);
            if (!folder.Changeable && !MakeUnchangeable(Lord.Folder.Path)) return;
            const FolderSnapshot before = TakeSnapshot(Folders());
            const CommandResult result = RunWords(Program, {"uninstall", Lord.Slash(), "--no-announce"});
            const FolderSnapshot after = TakeSnapshot(Folders());
            if (!folder.Changeable) MakeChangeable(Lord.Folder.Path);
            const std::string what = std::string(folder.Name) + (listed ? ", listed" : ", not listed");
            if (listed && folder.Changeable) {
                EXPECT_EQ(result.ExitCode, 0) << what << ": " << result.Errors;
                EXPECT_EQ(Lord.Read("3RDPARTY.DAT"), notListed) << what;
                continue;
            }
            if (listed) {
                EXPECT_NE(result.ExitCode, 0) << what;
            } else {
                EXPECT_EQ(result.ExitCode, 0) << what << ": " << result.Errors;
                EXPECT_EQ(result.Out, Lord.Slash() + "3RDPARTY.DAT: Zorla's Bistro is not listed, nothing to do\n") << what;
            }
            EXPECT_EQ(after.Bytes, before.Bytes) << what;
            EXPECT_EQ(after.Times, before.Times) << what;
        }
    }
}

TEST_F(ScriptedCommandsTest, NewAnswersRewriteTheConfigurationOfAListedAddOn)
{
    WriteHostFiles();
    ASSERT_EQ(RunWords(Program, {"install", Lord.Slash(), "--bbs", "b", "--sysop", "s", "--clean"}).ExitCode, 0);
    const std::string list = Lord.Read("3RDPARTY.DAT");
    const CommandResult again = RunWords(Program, {"install", Lord.Slash(), "--bbs", "other", "--sysop", "s", "--clean"});
    EXPECT_EQ(again.ExitCode, 0);
    EXPECT_NE(again.Out.find("ZORLA.CFG: written\n"), std::string::npos) << again.Out;
    EXPECT_NE(again.Out.find("listed already, nothing to do"), std::string::npos) << again.Out;
    EXPECT_NE(ConfigFile().find("\r\nOther\r\n"), std::string::npos);
    EXPECT_EQ(Lord.Read("ZORLA.CFG"), ConfigFile());
    EXPECT_EQ(Lord.Read("3RDPARTY.DAT"), list);
}

// What goes into the files is the folder as typed at the menu's prompt:
// full, upper-cased, ending in a separator.
struct FolderCase {
    const char* Name;
    std::string Given;  // relative to the LORD folder's parent, unless it starts with the folder
};
void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.Name; }
struct FolderGiven : ScriptedCommandsTest, ::testing::WithParamInterface<FolderCase> {};

// Every way of naming the folder writes the same bytes: as spelled on disk.
TEST_P(FolderGiven, IsStoredAsSpelledOnDisk)
{
    WriteHostFiles();
    const std::string leaf = Lord.Folder.Path.filename().string();
    Program.Session.CurrentDirectory = ProgramBytes(Lord.Folder.Path.parent_path());
    std::string given = GetParam().Given;
    for (std::size_t at; (at = given.find("LEAF")) != std::string::npos;) given.replace(at, 4, leaf);
    for (std::size_t at; (at = given.find("UPPER")) != std::string::npos;) given.replace(at, 5, UpperText(Lord.Slash()));
    for (std::size_t at; (at = given.find("FULL")) != std::string::npos;) given.replace(at, 4, Lord.Folder.Path.string());
    for (std::size_t at; (at = given.find("SEP")) != std::string::npos;) given.replace(at, 3, PathSeparator());
    const CommandResult result = RunWords(Program, {"install", given, "--bbs", "b", "--sysop", "s", "--clean"});
    ASSERT_EQ(result.ExitCode, 0) << result.Errors;
    EXPECT_EQ(ConfigFile(), ProgramFolder.Slash() + "\r\n" + Lord.Stored() + "\r\nb\r\ns\r\nON");
}

INSTANTIATE_TEST_SUITE_P(Forms, FolderGiven,
                         ::testing::Values(FolderCase{"FullWithSeparator", "FULLSEP"}, FolderCase{"FullWithout", "FULL"},
                                           FolderCase{"Relative", "LEAF"}, FolderCase{"RelativeWithDot", ".SEPLEAFSEP"},
                                           FolderCase{"UpperCase", "UPPER"}, FolderCase{"Parent", "LEAFSEP..SEPLEAF"},
                                           FolderCase{"DotDot", "FULLSEP..SEPLEAFSEP"}),
                         [](const ::testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.Name); });

// The dry run leaves every file and time as it was, and shows as a diff
// exactly what the real run then does.
struct DryRunCase {
    const char* Name;
    bool Installed;  // the files as an install leaves them, else fresh ones
    bool ListThere;
    std::vector<std::string> Words;
};
void PrintTo(const DryRunCase& c, std::ostream* out) { *out << c.Name; }
struct DryRun : ScriptedCommandsTest, ::testing::WithParamInterface<DryRunCase> {};

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    return lines;
}

// Where the dry run makes its folder; empty: the system's own place.
void SetTemporaryFolder(const std::string& folder)
{
#ifdef _WIN32
    _putenv_s("TMP", folder.c_str());
#else
    if (folder.empty()) unsetenv("TMPDIR");
    else setenv("TMPDIR", folder.c_str(), 1);
#endif
}

// Each file's part of a diff, by the path after "b/" (or "a/" for a file deleted).
std::map<std::string, std::string> DiffParts(const std::string& diff)
{
    std::map<std::string, std::string> parts;
    std::string current;
    std::size_t at = 0;
    while (at < diff.size()) {
        std::size_t end = diff.find('\n', at);
        end = end == std::string::npos ? diff.size() : end + 1;
        const std::string line = diff.substr(at, end - at);
        if (line.rfind("--- ", 0) == 0) {
            const std::size_t next = diff.find('\n', end);
            const std::string plus = diff.substr(end, next - end);
            const std::string named = plus != "+++ /dev/null" ? plus.substr(6) : line.substr(6, line.size() - 7);
            current = "/" + named;
        }
        parts[current] += line;
        at = end;
    }
    return parts;
}

TEST_P(DryRun, ChangesNothingAndItsDiffIsWhatTheRealRunDoes)
{
    if (std::system("patch --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "patch is not there";
    const DryRunCase& c = GetParam();
    if (c.Installed) WriteInstalled();
    else WriteHostFiles(c.ListThere);
    std::vector<std::string> words = c.Words;
    for (std::string& word : words)
        if (word == "LORD") word = Lord.Slash();
    TempDir temporary;
    SetTemporaryFolder(temporary.Path.string());
    const FolderSnapshot before = TakeSnapshot(Folders());
    std::vector<std::string> dryWords = words;
    dryWords.push_back("--dry-run");
    const CommandResult dry = RunWords(Program, dryWords);
    SetTemporaryFolder("");
    ASSERT_EQ(dry.ExitCode, 0) << dry.Errors;
    const FolderSnapshot afterDry = TakeSnapshot(Folders());
    EXPECT_EQ(afterDry.Bytes, before.Bytes);
    EXPECT_EQ(afterDry.Times, before.Times);
    EXPECT_TRUE(fs::is_empty(temporary.Path)) << "the dry run left its folder";

    const CommandResult real = RunWords(Program, words);
    ASSERT_EQ(real.ExitCode, 0) << real.Errors;
    // The same report, a file a line, each said as what would happen.
    const std::vector<std::string> dryLines = Lines(dry.Out.substr(0, dry.Out.find("\n---") + 1));
    const std::vector<std::string> realLines = Lines(real.Out);
    ASSERT_EQ(dryLines.size(), realLines.size()) << dry.Out << real.Out;
    for (std::size_t i = 0; i < dryLines.size(); ++i) {
        const std::size_t colon = realLines[i].find(": ");
        EXPECT_EQ(dryLines[i].substr(0, colon + 2), realLines[i].substr(0, colon + 2));
        EXPECT_EQ(dryLines[i].substr(colon + 2, 6), "would ") << dryLines[i];
    }
    const FolderSnapshot afterReal = TakeSnapshot(Folders());

    // Every file the diff names, patched from its old bytes, is what the real run left.
    const std::map<std::string, std::string> parts = DiffParts(dry.Out.substr(dry.Out.find("\n---") + 1));
    std::size_t changed = 0;
    for (const auto& [name, bytes] : afterReal.Bytes) changed += before.Bytes.count(name) == 0 || before.Bytes.at(name) != bytes;
    for (const auto& [name, bytes] : before.Bytes) changed += afterReal.Bytes.count(name) == 0;
    for (const auto& [shown, part] : parts) {
        if (shown.empty()) continue;
        std::string name;
        for (const auto& [candidate, bytes] : afterReal.Bytes)
            if (UpperText(candidate) == UpperText(shown)) name = candidate;
        for (const auto& [candidate, bytes] : before.Bytes)
            if (UpperText(candidate) == UpperText(shown)) name = candidate;
        ASSERT_FALSE(name.empty()) << shown;
        const fs::path old = temporary.Path / "old";
        const fs::path patched = temporary.Path / "new";
        const fs::path diff = temporary.Path / "part.diff";
        WriteFileBytes(old, before.Bytes.count(name) != 0 ? before.Bytes.at(name) : "");
        WriteFileBytes(diff, part);
        const std::string command = "patch -s -o '" + patched.string() + "' '" + old.string() + "' < '" + diff.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << part;
        EXPECT_EQ(ReadFileBytes(patched), afterReal.Bytes.count(name) != 0 ? afterReal.Bytes.at(name) : "") << name << "\n" << part;
        fs::remove(patched);
    }
    EXPECT_EQ(parts.size() - parts.count(""), changed) << dry.Out;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, DryRun,
    ::testing::Values(DryRunCase{"Install", false, true, {"install", "LORD", "--bbs", "b", "--sysop", "s", "--clean"}},
                      DryRunCase{"InstallWithoutList", false, false, {"install", "LORD", "--bbs", "b", "--sysop", "s", "--clean"}},
                      DryRunCase{"Uninstall", true, true, {"uninstall"}},
                      DryRunCase{"UninstallDeletingFiles", true, true, {"uninstall", "LORD", "--delete-files"}}),
    [](const ::testing::TestParamInfo<DryRunCase>& info) { return std::string(info.param.Name); });

}  // namespace

namespace {

// Each way a command cannot do its work: the exit code, the reason on
// standard error, and no file touched.
struct RefusalCase {
    const char* Name;
    std::vector<std::string> Words;  // "LORD" stands for the LORD folder, "EMPTY" for one without LORD's files
    bool Installed;
    int ExitCode;
    std::string Told;  // part of what standard error says
};
void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.Name; }
struct Refusal : ScriptedCommandsTest, ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusal, EndsWithItsCodeAndChangesNothing)
{
    const RefusalCase& c = GetParam();
    TempDir empty;
    if (c.Installed) WriteInstalled();
    else WriteHostFiles();
    std::vector<std::string> words = c.Words;
    for (std::string& word : words) {
        if (word == "LORD") word = Lord.Slash();
        if (word == "EMPTY") word = empty.Slash();
    }
    const FolderSnapshot before = TakeSnapshot(Folders());
    const CommandResult result = RunWords(Program, words);
    EXPECT_EQ(result.ExitCode, c.ExitCode) << result.Errors;
    EXPECT_NE(result.Errors.find(c.Told), std::string::npos) << result.Errors;
    EXPECT_EQ(result.Out, "");
    const FolderSnapshot after = TakeSnapshot(Folders());
    EXPECT_EQ(after.Bytes, before.Bytes);
    EXPECT_EQ(after.Times, before.Times);
    EXPECT_TRUE(fs::is_empty(empty.Path));
}

const std::vector<std::string> Answers = {"--bbs", "b", "--sysop", "s", "--clean"};
std::vector<std::string> With(std::vector<std::string> words, const std::vector<std::string>& more)
{
    words.insert(words.end(), more.begin(), more.end());
    return words;
}

INSTANTIATE_TEST_SUITE_P(
    Codes, Refusal,
    ::testing::Values(
        RefusalCase{"NoLordExe", With({"install", "EMPTY"}, Answers), false, 66, "LORD.EXE isn't in there"},
        RefusalCase{"NoLordExeDryRun", With({"install", "EMPTY", "--dry-run"}, Answers), false, 66, "LORD.EXE isn't in there"},
        RefusalCase{"NoAnswers", {"install", "LORD"}, false, 78, "please configure setup first"},
        RefusalCase{"NoList", {"uninstall", "EMPTY"}, true, 66, "3RDPARTY.DAT isn't in there"},
        RefusalCase{"NoFolderSaved", {"uninstall"}, false, 78, "no LORD-FOLDER given"},
        RefusalCase{"NoFolderToInstallTo", With({"install"}, Answers), false, 64, "install needs LORD's folder"},
        RefusalCase{"AnswersNotAllGiven", {"install", "LORD", "--bbs", "b"}, false, 64, "go together"},
        RefusalCase{"NameMissing", {"install", "LORD", "--clean", "--sysop"}, false, 64, "--sysop needs a name"},
        RefusalCase{"BothWays", With({"install", "LORD", "--no-clean"}, Answers), false, 64,
                    "--clean and --no-clean cannot both be given"},
        RefusalCase{"AnswersToUninstall", With({"uninstall"}, Answers), true, 64, "go with install"},
        RefusalCase{"DeletionToInstall", With({"install", "LORD", "--delete-files"}, Answers), false, 64,
                    "--delete-files goes with uninstall"},
        RefusalCase{"OptionWithoutCommand", {"--dry-run"}, false, 64, "the options go with install or uninstall"},
        RefusalCase{"TwoFolders", {"uninstall", "LORD", "EMPTY"}, true, 64, "unknown word"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.Name); });

TEST(HeadlessRuntime, AKeyReadIsARuntimeError)
{
    ScriptedSession session;
    session.Keys = {'y'};  // even a key at hand is not taken
    UseScriptedSession(&session);
    UseHeadlessRuntime(true);
    InitFailure();
    const ProgramStop stop = RunUntilStop([] { ReadKeystroke(); });
    UseHeadlessRuntime(false);
    UseScriptedSession(nullptr);
    EXPECT_EQ(stop.ExitCode, 104);
    EXPECT_NE(stop.Reason.find("reads no keys"), std::string::npos) << stop.Reason;
    EXPECT_EQ(session.KeysRead, 0);
}

}  // namespace
