// The Windows file layer: attributes kept by a replacement, the read-only
// attribute, devices that are no files, failures in the system's words, the
// running program told by its file, and the table of Windows errors to DOS
// codes.
#include <gtest/gtest.h>

#include <filesystem>
#include <windows.h>

#include "runtime/dos_errors.h"
#include "runtime/failure.h"
#include "runtime/textfile.h"
#include "runtime/windows/program_removal.h"
#include "scripted_run.h"
#include "support/file_routines.h"

namespace {

struct WindowsFilesTest : ::testing::Test {
    TempDir Folder;
    std::string Name(const std::string& file) const { return Folder.Slash() + file; }
    DWORD Attributes(const std::string& file) const { return GetFileAttributesW((Folder.Path / file).wstring().c_str()); }
    void SetUp() override { IoResult(); }
    void TearDown() override { EXPECT_EQ(IoResult(), 0); }
};

TEST_F(WindowsFilesTest, ReplacementKeepsTheOldFilesAttributesAndSpelling)
{
    WriteFileBytes(Folder.Path / "Bar.Txt", "old\r\n");
    SetFileAttributesW((Folder.Path / "Bar.Txt").wstring().c_str(), FILE_ATTRIBUTE_HIDDEN);
    TextFile old;
    TextFile replacement;
    OpenForReplacing(old, replacement, Name("BAR.TXT"), "BAR1.BAK");
    WriteText(replacement, "new\r\n");
    CloseFile(old);
    CommitReplacement(replacement);
    EXPECT_EQ(IoResult(), 0);
    EXPECT_EQ(ReadFileBytes(Folder.Path / "Bar.Txt"), "new\r\n");
    // The system may add the archive bit to a file just written; hidden it never adds.
    EXPECT_NE(Attributes("Bar.Txt") & FILE_ATTRIBUTE_HIDDEN, 0u);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Folder.Path)) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"Bar.Txt"});
}

TEST_F(WindowsFilesTest, AReadOnlyLeftoverOfTheTemporaryFileGoesFirst)
{
    WriteFileBytes(Folder.Path / "3RDPARTY.DAT", "list\r\n");
    WriteFileBytes(Folder.Path / "3RDPARTY.HOL", "left by a run that was stopped");
    SetFileAttributesW((Folder.Path / "3RDPARTY.HOL").wstring().c_str(), FILE_ATTRIBUTE_READONLY);
    {
        TextFile old;
        TextFile replacement;
        OpenForReplacing(old, replacement, Name("3rdparty.dat"), "3RDPARTY.HOL");
        EXPECT_EQ(IoResult(), 0);
        WriteText(replacement, "partial");
        // Stopped here: the new file goes again, the list stays.
    }
    EXPECT_FALSE(std::filesystem::exists(Folder.Path / "3RDPARTY.HOL"));
    EXPECT_EQ(ReadFileBytes(Folder.Path / "3RDPARTY.DAT"), "list\r\n");
}

TEST_F(WindowsFilesTest, ADeviceIsNoFile)
{
    for (const char* device : {"NUL", "CON", "nul.txt"}) EXPECT_FALSE(FilePresent(Name(device))) << device;
    TextFile file;
    OpenForWriting(file, Name("NUL"));
    EXPECT_NE(IoResult(), 0);
    EXPECT_EQ(file.Mode, FileMode::Closed);
}

TEST_F(WindowsFilesTest, AFailureSaysWhatFailedInTheSystemsWords)
{
    TextFile file;
    OpenForWriting(file, Name("nodir\\ZORLA.CFG"));
    const std::string reason = PendingIoReason();
    EXPECT_EQ(IoResult(), 3);
    const std::string expected = "cannot write " + Folder.Slash() + "nodir\\ZORLA.CFG: ";
    ASSERT_EQ(reason.substr(0, expected.size()), expected);
    const std::string words = reason.substr(expected.size());
    EXPECT_FALSE(words.empty());
    EXPECT_NE(words.back(), '.');  // FormatMessage's full stop and line end are dropped
    EXPECT_EQ(words.find('\n'), std::string::npos);
}

// The running program is told by its file, not by the name it is reached
// by: its own path spelled in another case is it; a copy of it is not, nor
// a name where nothing stands.
TEST_F(WindowsFilesTest, TheRunningProgramIsKnownByItsFile)
{
    wchar_t own[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, own, MAX_PATH);
    ASSERT_GT(length, 0u);
    ASSERT_LT(length, static_cast<DWORD>(MAX_PATH));
    const std::wstring program(own, length);
    std::wstring upper = program;
    CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
    const std::filesystem::path copy = Folder.Path / "copy.exe";
    std::filesystem::copy_file(program, copy);
    const struct {
        std::wstring Path;
        bool Running;
    } cases[] = {
        {program, true},
        {upper, true},
        {copy.wstring(), false},
        {(Folder.Path / "none.exe").wstring(), false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsRunningProgram(c.Path), c.Running) << c.Path;
}

struct ErrorCase {
    int Windows;
    bool ParentMissing;
    int Reading, Writing;
};

TEST(WindowsDosErrors, WindowsErrorsBecomeDosCodes)
{
    const ErrorCase cases[] = {
        {ERROR_FILE_NOT_FOUND, false, 2, 2},
        {ERROR_FILE_NOT_FOUND, true, 3, 3},
        {ERROR_PATH_NOT_FOUND, false, 3, 3},
        {ERROR_TOO_MANY_OPEN_FILES, false, 4, 4},
        {ERROR_ACCESS_DENIED, false, 5, 5},
        {ERROR_SHARING_VIOLATION, false, 32, 32},
        {ERROR_INVALID_NAME, false, 3, 3},
        {ERROR_FILE_EXISTS, false, 5, 5},
        {ERROR_ALREADY_EXISTS, false, 5, 5},
        {ERROR_HANDLE_DISK_FULL, false, 101, 101},
        {ERROR_DISK_FULL, false, 101, 101},
        {ERROR_WRITE_PROTECT, false, 150, 150},
        {ERROR_NOT_READY, false, 152, 152},
        {ERROR_GEN_FAILURE, false, 162, 162},
        {ERROR_IO_DEVICE, false, 100, 101},
    };
    for (const ErrorCase& c : cases) {
        EXPECT_EQ(DosErrorFor(c.Windows, IoDirection::Reading, c.ParentMissing), c.Reading) << c.Windows;
        EXPECT_EQ(DosErrorFor(c.Windows, IoDirection::Writing, c.ParentMissing), c.Writing) << c.Windows;
    }
}

}  // namespace
