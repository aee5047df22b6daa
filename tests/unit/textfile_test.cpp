// Text files and names on disk: the DOS line rules, appending, presence,
// case-blind names, the checked copy and the atomic replacement.
#include <gtest/gtest.h>

#include <filesystem>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "runtime/failure.h"
#include "runtime/files.h"
#include "runtime/textfile.h"
#include "scripted_run.h"
#include "support/file_routines.h"

namespace {

struct TextFileTest : ::testing::Test {
    TempDir Folder;
    std::string Name(const std::string& file) const { return Folder.Slash() + file; }
    void SetUp() override { IoResult(); }
    void TearDown() override { EXPECT_EQ(IoResult(), 0); }

    std::vector<std::string> ReadAllLines(const std::string& bytes)
    {
        WriteFileBytes(Folder.Path / "f.txt", bytes);
        TextFile file;
        OpenForReading(file, Name("f.txt"));
        std::vector<std::string> lines;
        while (!AtEndOfFile(file)) lines.push_back(ReadWholeLine(file));
        CloseFile(file);
        return lines;
    }
};

struct LinesCase {
    std::string Bytes;
    std::vector<std::string> Lines;
};

TEST_F(TextFileTest, LineEndsAndCtrlZ)
{
    const LinesCase cases[] = {
        {"", {}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb\n", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"a\r\n\x1A" "b\r\n", {"a"}},
        {"a\x1A", {"a"}},
        {"\x1A" "a\r\n", {}},
        {std::string("n\0l\r\n\xFF\x80\r\n", 9), {std::string("n\0l", 3), "\xFF\x80"}},
    };
    for (const LinesCase& c : cases) EXPECT_EQ(ReadAllLines(c.Bytes), c.Lines) << c.Bytes;
}

TEST_F(TextFileTest, LongLinesAreCutOnlyWhenAsked)
{
    const std::string longLine(70000, 'x');
    WriteFileBytes(Folder.Path / "f.txt", longLine + "\r\nnext\r\n");
    TextFile file;
    OpenForReading(file, Name("f.txt"));
    EXPECT_EQ(ReadLine(file, 255), std::string(255, 'x'));
    EXPECT_EQ(ReadLine(file, 255), "next");  // the rest of the long line was skipped
    CloseFile(file);
    OpenForReading(file, Name("f.txt"));
    EXPECT_EQ(ReadWholeLine(file), longLine);
    EXPECT_EQ(ReadWholeLine(file), "next");
    EXPECT_TRUE(AtEndOfFile(file));
    EXPECT_EQ(ReadWholeLine(file), "");  // past the end: an empty text
    CloseFile(file);
}

struct AppendCase {
    std::string Before;
    std::string After;
};

// Of a Ctrl-Z near the end only the Ctrl-Z bytes go (on POSIX): what
// follows may be lines that another node appended, never to be cut off.
// What stands after a Ctrl-Z in the last 128 bytes is no part of the DOS
// text file: the append goes where the text ends, at the first such mark.
TEST_F(TextFileTest, AppendingEndsAnOpenLastLineAndCutsAtACtrlZNearTheEnd)
{
    const AppendCase cases[] = {
        {"", "new\r\n"},
        {"old\r\n", "old\r\nnew\r\n"},
        {"old\n", "old\nnew\r\n"},
        {"old\r", "old\rnew\r\n"},
        {"old", "old\r\nnew\r\n"},
        {"old\r\n\x1A", "old\r\nnew\r\n"},
        {"old\x1A\x1A\x1A", "old\r\nnew\r\n"},
        {"old\r\n\x1A" + std::string(200, 'z'), "old\r\n\x1A" + std::string(200, 'z') + "\r\nnew\r\n"},
        {"\x1A" + std::string(20, 'z'), "new\r\n"},
        {"old\r\n\x1Aline 2\r\n", "old\r\nnew\r\n"},
        {"a\x1A" "b\r\n\x1A", "a\r\nnew\r\n"},
        {";c\r\nA\r\nB\x1A\x1A\r\nX\r\n", ";c\r\nA\r\nB\r\nnew\r\n"},
    };
    for (const AppendCase& c : cases) {
        WriteFileBytes(Folder.Path / "news.txt", c.Before);
        TextFile file;
        OpenForAppending(file, Name("NEWS.TXT"));
        WriteText(file, "new");
        WriteLineEnd(file);
        CloseFile(file);
        EXPECT_EQ(ReadFileBytes(Folder.Path / "news.txt"), c.After);
    }
}

TEST_F(TextFileTest, NothingReachesAnAppendedFileBeforeTheClose)
{
    WriteFileBytes(Folder.Path / "list.dat", "old\r\n");
    {
        TextFile file;
        OpenForAppending(file, Name("list.dat"));
        WriteText(file, "first");
        WriteLineEnd(file);
        EXPECT_EQ(ReadFileBytes(Folder.Path / "list.dat"), "old\r\n");
        // Stopped before the close: the old content stays whole.
    }
    EXPECT_EQ(ReadFileBytes(Folder.Path / "list.dat"), "old\r\n");
}

TEST_F(TextFileTest, NamesAreFoundWithoutRegardToCase)
{
    std::filesystem::create_directory(Folder.Path / "Lord");
    WriteFileBytes(Folder.Path / "Lord" / "3rdParty.Dat", "x");
    const std::string upper = Folder.Path.string() + "/LORD/3RDPARTY.DAT";
    const std::string lord = Folder.Path.string() + PathSeparator() + "Lord" + PathSeparator();
    EXPECT_EQ(ResolveName(upper), lord + "3rdParty.Dat");
    EXPECT_EQ(ResolveName(Folder.Path.string() + "\\lord\\3rdparty.dat"), lord + "3rdParty.Dat");
    EXPECT_TRUE(FilePresent(upper));
    // A new file gets the spelling given, in the directory as it is spelled on disk.
    EXPECT_EQ(ResolveName(Folder.Path.string() + "/LORD/NEW.TXT"), lord + "NEW.TXT");
#ifndef _WIN32
    // Of case twins, every spelling finds the one in upper case, else the
    // first in byte order.
    WriteFileBytes(Folder.Path / "Lord" / "3rdparty.dat", "z");
    for (const char* spelling : {"3RDPARTY.DAT", "3rdparty.dat", "3rdParty.Dat"})
        EXPECT_EQ(ResolveName(Folder.Path.string() + "/lord/" + spelling), Folder.Path.string() + "/Lord/3rdParty.Dat");
    WriteFileBytes(Folder.Path / "Lord" / "3RDPARTY.DAT", "y");
    for (const char* spelling : {"3RDPARTY.DAT", "3rdparty.dat", "3rdParty.Dat"})
        EXPECT_EQ(ResolveName(Folder.Path.string() + "/lord/" + spelling), Folder.Path.string() + "/Lord/3RDPARTY.DAT");
#endif
}

TEST_F(TextFileTest, PresenceTestNeverLeavesAnError)
{
    std::filesystem::create_directory(Folder.Path / "dir");
    WriteFileBytes(Folder.Path / "file", "x");
    EXPECT_TRUE(FilePresent(Name("file")));
    EXPECT_FALSE(FilePresent(Name("missing")));
    EXPECT_FALSE(FilePresent(Name("nodir/file")));
    EXPECT_FALSE(FilePresent(Name("dir")));
#ifndef _WIN32
    std::filesystem::create_symlink(Folder.Path / "nowhere", Folder.Path / "dangling");
    EXPECT_FALSE(FilePresent(Name("dangling")));
#endif
    EXPECT_EQ(PendingIoError(), 0);
}

TEST_F(TextFileTest, FailuresLeaveTheirDosCodes)
{
    std::filesystem::create_directory(Folder.Path / "dir");
    TextFile file;
    OpenForReading(file, Name("missing"));
    EXPECT_EQ(IoResult(), 2);
    OpenForReading(file, Name("nodir/missing"));
    EXPECT_EQ(IoResult(), 3);
    OpenForReading(file, Name("dir"));
    EXPECT_EQ(IoResult(), 5);
    OpenForAppending(file, Name("missing"));
    EXPECT_EQ(IoResult(), 2);
    EXPECT_EQ(file.Mode, FileMode::Closed);
    // While a code is pending, reads do nothing and the end is reported.
    WriteFileBytes(Folder.Path / "f", "line\r\n");
    OpenForReading(file, Name("f"));
    SetIoError(100);
    EXPECT_EQ(ReadLine(file), "");
    EXPECT_TRUE(AtEndOfFile(file));
    EXPECT_EQ(IoResult(), 100);
    EXPECT_EQ(ReadLine(file), "line");
    CloseFile(file);
}

TEST_F(TextFileTest, CopyFileBytesCopiesEveryByteAndReplacesALongerFile)
{
    std::string bytes;
    for (int i = 0; i < 5000; ++i) bytes += static_cast<char>(i * 7);
    WriteFileBytes(Folder.Path / "source", bytes);
    WriteFileBytes(Folder.Path / "copy", std::string(9000, 'o'));
    CopyFileBytes(Name("source"), Name("copy"));
    EXPECT_EQ(ReadFileBytes(Folder.Path / "copy"), bytes);
    WriteFileBytes(Folder.Path / "empty", "");
    CopyFileBytes(Name("empty"), Name("copy"));
    EXPECT_EQ(ReadFileBytes(Folder.Path / "copy"), "");
}

TEST_F(TextFileTest, CopyFromAMissingSourceStopsBeforeTheDestinationIsTouched)
{
    WriteFileBytes(Folder.Path / "copy", "keep");
    try {
        CopyFileBytes(Name("missing"), Name("copy"));
        FAIL() << "the copy did not stop";
    } catch (const ProgramStop& stop) {
        EXPECT_EQ(stop.ExitCode, 2);
    }
    EXPECT_EQ(ReadFileBytes(Folder.Path / "copy"), "keep");
}

// Rewrites `name` through `temporary` with the text `content`.
void Rewrite(const std::string& name, const std::string& temporary, const std::string& content)
{
    TextFile old;
    TextFile replacement;
    OpenForReplacing(old, replacement, name, temporary);
    ReadWholeLine(old);
    WriteText(replacement, content);
    CloseFile(old);
    CommitReplacement(replacement);
}

TEST_F(TextFileTest, ReplacementTakesTheOldNameWithItsModeAndSpelling)
{
    WriteFileBytes(Folder.Path / "Bar.Txt", "old\r\n");
#ifndef _WIN32
    chmod((Folder.Path / "Bar.Txt").c_str(), 0604);
#endif
    Rewrite(Name("bar.txt"), "BAR1.BAK", "new\r\n");
    EXPECT_EQ(IoResult(), 0);
    EXPECT_EQ(ReadFileBytes(Folder.Path / "Bar.Txt"), "new\r\n");
    EXPECT_FALSE(std::filesystem::exists(Folder.Path / "BAR1.BAK"));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Folder.Path)) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"Bar.Txt"});
#ifndef _WIN32
    // Windows has no permission bits: its attributes are kept (tests/windows).
    struct stat info{};
    ASSERT_EQ(stat((Folder.Path / "Bar.Txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0604u);
#endif
}

TEST_F(TextFileTest, LinesAppendedWhileTheFileIsRewrittenAreCarriedOver)
{
    WriteFileBytes(Folder.Path / "list.dat", "one\r\ntwo\r\n");
    TextFile old;
    TextFile replacement;
    OpenForReplacing(old, replacement, Name("LIST.DAT"), "LIST.HOL");
    // Another program appends while the list is read: its line is neither
    // read twice nor lost.
    AppendFileBytes(Folder.Path / "list.dat", "late\r\n");
    while (!AtEndOfFile(old)) {
        const std::string line = ReadWholeLine(old);
        if (line != "one") {
            WriteText(replacement, line);
            WriteLineEnd(replacement);
        }
    }
    CloseFile(old);
    CommitReplacement(replacement);
    EXPECT_EQ(IoResult(), 0);
    EXPECT_EQ(ReadFileBytes(Folder.Path / "list.dat"), "two\r\nlate\r\n");
}

#ifndef _WIN32
// Symbolic links as POSIX has them.
TEST_F(TextFileTest, ALinkedFileIsReplacedInItsOwnFolderAndTheLinkStays)
{
    std::filesystem::create_directory(Folder.Path / "shared");
    WriteFileBytes(Folder.Path / "shared" / "bar.txt", "old\r\n");
    std::filesystem::create_symlink("shared/bar.txt", Folder.Path / "bar.txt");
    Rewrite(Name("BAR.TXT"), "BAR1.BAK", "new\r\n");
    EXPECT_EQ(IoResult(), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(Folder.Path / "bar.txt"));
    EXPECT_EQ(ReadFileBytes(Folder.Path / "shared" / "bar.txt"), "new\r\n");
    EXPECT_FALSE(std::filesystem::exists(Folder.Path / "shared" / "BAR1.BAK"));
}

TEST_F(TextFileTest, TemporaryFileReplacesALeftoverAndGoesWhenAbandoned)
{
    WriteFileBytes(Folder.Path / "target", "precious");
    WriteFileBytes(Folder.Path / "3rdparty.dat", "list\r\n");
    std::filesystem::create_symlink(Folder.Path / "target", Folder.Path / "3RDPARTY.HOL");
    {
        TextFile old;
        TextFile replacement;
        OpenForReplacing(old, replacement, Name("3RDPARTY.DAT"), "3RDPARTY.HOL");
        EXPECT_EQ(IoResult(), 0);
        WriteText(replacement, "partial");
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(Folder.Path / "3RDPARTY.HOL")));
    }
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(Folder.Path / "3RDPARTY.HOL")));
    EXPECT_EQ(ReadFileBytes(Folder.Path / "target"), "precious");
    EXPECT_EQ(ReadFileBytes(Folder.Path / "3rdparty.dat"), "list\r\n");
}

TEST_F(TextFileTest, NoFileIsCreatedThroughADanglingLink)
{
    std::filesystem::create_symlink(Folder.Path / "elsewhere", Folder.Path / "3RDPARTY.DAT");
    TextFile file;
    OpenForWriting(file, Name("3rdparty.dat"));
    EXPECT_EQ(IoResult(), 5);
    EXPECT_FALSE(std::filesystem::exists(Folder.Path / "elsewhere"));
    // An existing file behind a link is written as usual.
    WriteFileBytes(Folder.Path / "real.cfg", "old");
    std::filesystem::create_symlink(Folder.Path / "real.cfg", Folder.Path / "link.cfg");
    OpenForWriting(file, Name("link.cfg"));
    WriteText(file, "new");
    CloseFile(file);
    EXPECT_EQ(ReadFileBytes(Folder.Path / "real.cfg"), "new");
}
#endif

TEST_F(TextFileTest, CreatingNeverEmptiesAFileThatStands)
{
    WriteFileBytes(Folder.Path / "3rdparty.dat", "a list that could not be read");
    TextFile file;
    OpenForCreating(file, Name("3RDPARTY.DAT"));
    EXPECT_EQ(IoResult(), 5);
    EXPECT_EQ(ReadFileBytes(Folder.Path / "3rdparty.dat"), "a list that could not be read");
    OpenForCreating(file, Name("NEW.DAT"));
    WriteText(file, "x");
    CloseFile(file);
    EXPECT_EQ(ReadFileBytes(Folder.Path / "NEW.DAT"), "x");
}

TEST_F(TextFileTest, ReadOnlyFileIsNotReplaced)
{
    WriteFileBytes(Folder.Path / "3RDPARTY.DAT", "kept");
std::filesystem::permissions(Folder.Path / "3RDPARTY.DAT", std::filesystem::perms::owner_write | std::filesystem::perms::group_write | std::filesystem::perms::others_write, std::filesystem::perm_options::remove);
    TextFile old;
    TextFile replacement;
    OpenForReplacing(old, replacement, Name("3rdparty.dat"), "3RDPARTY.HOL");
    EXPECT_EQ(IoResult(), 5);
    EXPECT_EQ(old.Mode, FileMode::Closed);
    EXPECT_EQ(ReadFileBytes(Folder.Path / "3RDPARTY.DAT"), "kept");
    EXPECT_FALSE(std::filesystem::exists(Folder.Path / "3RDPARTY.HOL"));
}

TEST_F(TextFileTest, ReadOnlyFilesAreNotErased)
{
    WriteFileBytes(Folder.Path / "ro", "x");
std::filesystem::permissions(Folder.Path / "ro", std::filesystem::perms::owner_write | std::filesystem::perms::group_write | std::filesystem::perms::others_write, std::filesystem::perm_options::remove);
    EraseFile(Name("RO"));
    EXPECT_EQ(IoResult(), 5);
    EXPECT_TRUE(std::filesystem::exists(Folder.Path / "ro"));
    DeleteIfPresent(Name("missing"));
    EXPECT_EQ(PendingIoError(), 0);
}

}  // namespace
