// Reading the drives out of DOSBox configurations and dosemu2 batch files.
#include <gtest/gtest.h>

#include <string>

#include "support/emulator_drives.h"

namespace {

// Hands whole configuration texts to ReadEmulatorDrives and checks the drives it gives, the lines
// it passes over with a reason, and whether it recognises the text at all. Two tables of single
// lines run through one parameterised test, which wraps each line in the smallest file of its
// kind. The tests after them use files of several lines, where sections, earlier mounts, line
// numbers, the end-of-file mark and length limits come into play. Nothing touches the disk: the
// folders are plain strings, and this home folder, passed in as an argument, is what "~" expands
// to.
const std::string Home = "/home/sysop";

enum class Emulator { DosBox, Dosemu };
// PassedOver is a line about drives that yields none and is reported with a reason; NotMentioned
// is a line that must leave no trace in either list. Mixing them up would either hide a drive from
// the user or report ordinary commands.
enum class Outcome { Taken, PassedOver, NotMentioned };

// One row of the tables. Result is compared with a different field depending on Expected, so rows
// are built through the three functions below, which fill in the parts that go unused.
struct LineCase {
    const char* Name;
    Emulator Kind;
    std::string Line;
    Outcome Expected;
    char Letter;         // when taken
    std::string Result;  // the folder when taken, the reason when passed over
};
// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter, so a
// failure names the case and shows its line instead of raw bytes. It has to stay in the namespace
// of LineCase to be found.
void PrintTo(const LineCase& c, std::ostream* out) { *out << c.Name << ": " << c.Line; }

LineCase Taken(const char* name, Emulator kind, std::string line, char letter, std::string folder)
{
    return {name, kind, std::move(line), Outcome::Taken, letter, std::move(folder)};
}
LineCase Passed(const char* name, Emulator kind, std::string line, std::string reason)
{
    return {name, kind, std::move(line), Outcome::PassedOver, 0, std::move(reason)};
}
LineCase Unmentioned(const char* name, Emulator kind, std::string line)
{
    return {name, kind, std::move(line), Outcome::NotMentioned, 0, ""};
}

// Short names that keep each row of the tables on one line.
constexpr Emulator DosBox = Emulator::DosBox;
constexpr Emulator Dosemu = Emulator::Dosemu;

struct EmulatorDrivesLine : ::testing::TestWithParam<LineCase> {};

// Each line stands second in its file, after "[autoexec]" or "@echo off".
TEST_P(EmulatorDrivesLine, TakesOrPassesOverTheLine)
{
    const LineCase& c = GetParam();
    // The header decides how the text is read: a mount counts under "[autoexec]", while the batch
    // form has no sections. The batch form also ends its lines with CR LF, so a CR left on a
    // folder or a reported line would fail the comparisons below.
    const std::string text = c.Kind == DosBox ? "[autoexec]\n" + c.Line + "\n" : "@echo off\r\n" + c.Line + "\r\n";
    const EmulatorDrives read = ReadEmulatorDrives(text, Home);
    switch (c.Expected) {
    case Outcome::Taken:
        // ASSERT rather than EXPECT, since the indexing that follows needs the element to exist.
        ASSERT_EQ(read.Drives.size(), 1u);
        EXPECT_EQ(read.Drives[0].Letter, c.Letter);
        EXPECT_EQ(read.Drives[0].Folder, c.Result);
        EXPECT_EQ(read.Drives[0].LineNumber, 2);
        // The streamed message is evaluated only when the check fails, which is when the list has
        // an element 0 to show.
        EXPECT_TRUE(read.PassedOver.empty()) << read.PassedOver[0].Reason;
        break;
    case Outcome::PassedOver:
        EXPECT_TRUE(read.Drives.empty()) << read.Drives[0].Folder;
        ASSERT_EQ(read.PassedOver.size(), 1u);
        EXPECT_EQ(read.PassedOver[0].Reason, c.Result);
        EXPECT_EQ(read.PassedOver[0].LineNumber, 2);
        // The reported line is the text as written, with its case and quotes kept but without its
        // line end.
        EXPECT_EQ(read.PassedOver[0].Line, c.Line);
        break;
    case Outcome::NotMentioned:
        EXPECT_TRUE(read.Drives.empty()) << read.Drives[0].Folder;
        EXPECT_TRUE(read.PassedOver.empty()) << read.PassedOver[0].Reason;
        break;
    }
}

// Options may stand before or after the letter and folder, and those with a value must take it
// along: in "-freesize 1024 c /opt/bbs" the 1024 would otherwise be read as the drive letter.
// After an unknown option, as in "-zz e c /opt/bbs", the e could be its value or the letter, so
// the whole line is passed over. A backslash before a closing quote is an ordinary character, and
// "~" is expanded at the start of a folder but kept inside one, as in LORD~1.
INSTANTIATE_TEST_SUITE_P(
    EmulatorDrivesDosBoxMount, EmulatorDrivesLine,
    ::testing::Values(
        Taken("Plain", DosBox, "mount c /opt/bbs", 'C', "/opt/bbs"),
        Taken("UpperCaseWithColon", DosBox, "MOUNT C: /opt/bbs", 'C', "/opt/bbs"),
        Taken("EchoOffAtSign", DosBox, "@mount d /srv/doors", 'D', "/srv/doors"),
        Taken("ProgramNamedByItsPath", DosBox, "Z:\\MOUNT.COM e /srv/doors", 'E', "/srv/doors"),
        Taken("BlanksAndTabs", DosBox, " \t mount \t f   /srv/doors \t", 'F', "/srv/doors"),
        Taken("QuotedWithBlanks", DosBox, "mount c \"/home/sysop/My BBS\"", 'C', "/home/sysop/My BBS"),
        Taken("QuoteInsideTheWord", DosBox, "mount c /home/\"My BBS\"/lord", 'C', "/home/My BBS/lord"),
        Taken("BareEndsAtTheBlank", DosBox, "mount d D:\\My Games", 'D', "D:\\My"),
        Taken("TypeDirBefore", DosBox, "mount -t dir c /opt/bbs", 'C', "/opt/bbs"),
        Taken("TypeDirAnyCaseAfter", DosBox, "mount c /opt/bbs -T DIR", 'C', "/opt/bbs"),
        Taken("ValuesSkipped", DosBox, "mount -freesize 1024 c /opt/bbs -size 512,127,16513,4031 -usecd 0", 'C', "/opt/bbs"),
        Taken("QuotedLabelSkipped", DosBox, "mount c /opt/bbs -label \"MY BBS\"", 'C', "/opt/bbs"),
        Taken("FlagsSkipped", DosBox, "mount -ioctl -noioctl -aspi c /opt/bbs", 'C', "/opt/bbs"),
        Taken("HomeFolder", DosBox, "mount c ~/bbs", 'C', "/home/sysop/bbs"),
        Taken("HomeFolderAlone", DosBox, "mount c ~", 'C', "/home/sysop"),
        Taken("HomeFolderQuoted", DosBox, "mount c \"~/My BBS\"", 'C', "/home/sysop/My BBS"),
        Taken("TildeInsideKept", DosBox, "mount c /opt/LORD~1", 'C', "/opt/LORD~1"),
        Taken("WindowsFolder", DosBox, "mount c C:\\DOSBOX\\C", 'C', "C:\\DOSBOX\\C"),
        Taken("WindowsFolderQuoted", DosBox, "mount d \"D:\\My Games\\\"", 'D', "D:\\My Games\\"),
        Passed("CdRom", DosBox, "mount d /media/cdrom -t cdrom", "a CD-ROM drive"),
        Passed("Floppy", DosBox, "mount -t floppy a /home/sysop/floppy", "a floppy drive"),
        Passed("Overlay", DosBox, "mount c /tmp/save -t overlay", "an overlay"),
        Passed("UnknownType", DosBox, "mount c /opt/bbs -t iso", "an unknown drive type"),
        Passed("OptionWithoutValue", DosBox, "mount c /opt/bbs -t", "an option without its value"),
        Passed("UnknownOption", DosBox, "mount -zz e c /opt/bbs", "an unknown option"),
        Passed("Listing", DosBox, "mount", "lists the drives"),
        Passed("NoFolder", DosBox, "mount c", "no folder"),
        Passed("EmptyFolder", DosBox, "mount c \"\"", "no folder"),
        Passed("DigitForLetter", DosBox, "mount 1 /opt/bbs", "no drive letter"),
        Passed("TwoLetters", DosBox, "mount cd /opt/bbs", "no drive letter"),
        Passed("FolderForLetter", DosBox, "mount /opt/bbs", "no drive letter"),
        Passed("VariableInFolder", DosBox, "mount c %BBS%\\lord", "uses a variable"),
        Passed("VariableForLetter", DosBox, "mount %DRIVE% /opt/bbs", "uses a variable"),
        Passed("AnotherUsersHome", DosBox, "mount c ~bob/bbs", "another user's home folder"),
        Passed("UnclosedQuote", DosBox, "mount c \"/opt/my bbs", "an unclosed quote"),
        Passed("Unmount", DosBox, "mount -u c", "unmounts C:"),
        Passed("UnmountLetterFirst", DosBox, "MOUNT e: -U", "unmounts E:"),
        Passed("UnmountNoLetter", DosBox, "mount -u", "no drive letter"),
        Passed("Image", DosBox, "imgmount d /isos/lord.iso -t iso", "a disk or CD image"),
        Passed("ImageListing", DosBox, "IMGMOUNT", "a disk or CD image"),
        Passed("DosemuCommand", DosBox, "lredir2 c: linux\\fs/opt/bbs", "a dosemu2 command"),
        Unmentioned("ChangeDrive", DosBox, "c:"),
        Unmentioned("ChangeFolder", DosBox, "cd \\LORD"),
        Unmentioned("Program", DosBox, "lord.exe"),
        Unmentioned("Remark", DosBox, "rem mount c /opt/bbs"),
        Unmentioned("Comment", DosBox, "# mount c /opt/bbs"),
        Unmentioned("Echo", DosBox, "echo mount c /opt/bbs"),
        Unmentioned("LongerName", DosBox, "mounter c /opt/bbs"),
        Unmentioned("Exit", DosBox, "exit")),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.Name); });

// The host folder is what follows "linux\fs" in any case, with or without two leading backslashes,
// and its backslashes become slashes: "LINUX\FS\srv\door" gives "/srv/door", and nothing after the
// prefix gives "/". The prefix must end at a separator, so "linux\fsopt" is no host folder. A
// variable right after the prefix is still reported as a variable, not as a bad prefix. Commands
// behind "if" are not looked into, as whether they run depends on the condition.
INSTANTIATE_TEST_SUITE_P(
    EmulatorDrivesDosemuLredir, EmulatorDrivesLine,
    ::testing::Values(
        Taken("Lredir2", Dosemu, "lredir2 c: linux\\fs/opt/bbs", 'C', "/opt/bbs"),
        Taken("OldLredirBackslashes", Dosemu, "LREDIR D: LINUX\\FS\\srv\\door", 'D', "/srv/door"),
        Taken("ProgramNamedByItsPath", Dosemu, "C:\\DOSEMU\\LREDIR2.EXE e: linux\\fs/srv/doors", 'E', "/srv/doors"),
        Taken("AtSignAndMixedCase", Dosemu, "@lredir2 f: Linux\\Fs/home/sysop", 'F', "/home/sysop"),
        Taken("NetworkName", Dosemu, "lredir2 g: \\\\linux\\fs\\tmp", 'G', "/tmp"),
        Taken("Quoted", Dosemu, "lredir2 c: \"\\\\linux\\fs/opt/my bbs\"", 'C', "/opt/my bbs"),
        Taken("OptionsSkipped", Dosemu, "lredir2 -nC -R -w h: linux\\fs/media/cd", 'H', "/media/cd"),
        Taken("OldTrailingWords", Dosemu, "lredir i: linux\\fs/media/cd cdrom 1", 'I', "/media/cd"),
        Taken("Root", Dosemu, "lredir2 c: linux\\fs", 'C', "/"),
        Taken("LetterWithoutColon", Dosemu, "lredir2 c linux\\fs/opt/bbs", 'C', "/opt/bbs"),
        Passed("NetworkShare", Dosemu, "lredir2 n: \\\\server\\share", "not a host folder"),
        Passed("PrefixRunsOn", Dosemu, "lredir2 c: linux\\fsopt", "not a host folder"),
        Passed("NextFreeLetter", Dosemu, "lredir2 -n linux\\fs/opt/bbs", "no drive letter"),
        Passed("BadLetter", Dosemu, "lredir2 1: linux\\fs/opt/bbs", "no drive letter"),
        Passed("NoResource", Dosemu, "lredir2 c:", "no folder"),
        Passed("Listing", Dosemu, "lredir2", "lists the drives"),
        Passed("PercentVariable", Dosemu, "lredir2 -nC \"\\\\linux\\fs%CDROM_PATH%\"", "uses a variable"),
        Passed("BraceVariable", Dosemu, "lredir c: linux\\fs\\${home}", "uses a variable"),
        Passed("Delete", Dosemu, "lredir2 -d d:", "removes D:"),
        Passed("OldDelete", Dosemu, "LREDIR DEL e:", "removes E:"),
        Passed("DeleteNoLetter", Dosemu, "lredir2 -d", "no drive letter"),
        Passed("UnclosedQuote", Dosemu, "lredir2 c: \"linux\\fs/opt/bbs", "an unclosed quote"),
        Passed("DosBoxCommand", Dosemu, "mount c /opt/bbs", "not in [autoexec]"),
        Unmentioned("Remark", Dosemu, "rem lredir2 c: linux\\fs/opt/bbs"),
        Unmentioned("RemarkUpperCase", Dosemu, "REM lredir2 c: linux\\fs/opt/bbs"),
        Unmentioned("Label", Dosemu, ":: lredir2 c: linux\\fs/opt/bbs"),
        Unmentioned("Conditional", Dosemu, "if exist c:\\bbs lredir2 d: linux\\fs/srv"),
        Unmentioned("OtherProgram", Dosemu, "unix -s ls")),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.Name); });

// Replaces each "\n" with `end`, so one text written with plain line feeds serves for both kinds
// of line end.
std::string WithLineEnds(const std::string& text, const std::string& end)
{
    std::string ended;
    for (char c : text) {
        if (c == '\n')
            ended += end;
        else
            ended += c;
    }
    return ended;
}

// The parameter is the line end itself; line numbers and folders must come out the same for both.
struct EmulatorDrivesDosBoxFile : ::testing::TestWithParam<std::string> {};

TEST_P(EmulatorDrivesDosBoxFile, OnlyTheAutoexecSectionCounts)
{
    const std::string configuration = WithLineEnds(
        "# This is the configuration file for DOSBox 0.74-3.\n"  // 1
        "mount b /before/any/section\n"
        "[sdl]\n"
        "fullscreen=false\n"
        "mount c /in/sdl\n"  // 5
        "output=surface\n"
        "\n"
        "[cpu]\n"
        "core=auto\n"
        "cycles=auto\n"  // 10
        "  [AutoExec]  \n"
        "# Lines in this section will be run at startup.\n"
        "@echo off\n"
        "mount c ~/bbs -freesize 512\n"
        "mount d \"/srv/My Doors\"\n"  // 15
        "imgmount e /isos/lord.iso -t iso\n"
        "c:\n"
        "cd \\LORD\n"
        "lord.exe\n"
        "exit\n"  // 20
        "[serial]\n"
        "mount f /in/serial\n",
        GetParam());
    const EmulatorDrives read = ReadEmulatorDrives(configuration, Home);
    EXPECT_TRUE(read.Recognised);
    ASSERT_EQ(read.Drives.size(), 2u);
    EXPECT_EQ(read.Drives[0].Letter, 'C');
    EXPECT_EQ(read.Drives[0].Folder, "/home/sysop/bbs");
    EXPECT_EQ(read.Drives[0].LineNumber, 14);
    EXPECT_EQ(read.Drives[1].Letter, 'D');
    EXPECT_EQ(read.Drives[1].Folder, "/srv/My Doors");
    EXPECT_EQ(read.Drives[1].LineNumber, 15);
    ASSERT_EQ(read.PassedOver.size(), 1u);
    EXPECT_EQ(read.PassedOver[0].LineNumber, 16);
    EXPECT_EQ(read.PassedOver[0].Line, "imgmount e /isos/lord.iso -t iso");
    EXPECT_EQ(read.PassedOver[0].Reason, "a disk or CD image");
}

INSTANTIATE_TEST_SUITE_P(EmulatorDrivesLineEnds, EmulatorDrivesDosBoxFile, ::testing::Values("\n", "\r\n"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // line ends cannot serve as their own names.
                             return std::string(info.param == "\n" ? "Lf" : "CrLf");
                         });

// As the emulator runs them: a second mount of a letter in use is refused,
// so the first stands; once unmounted, the letter may be mounted anew.
TEST(EmulatorDrivesFile, FirstMountStandsUntilUnmounted)
{
    const EmulatorDrives read = ReadEmulatorDrives(
        "[autoexec]\n"
        "mount c /opt/bbs\n"
        "mount d /srv/doors\n"
        "mount e /tmp\n"
        "mount C: /opt/other\n"
        "mount -u e\n"
        "mount -u g\n"
        "mount -u d\n"
        "mount d /srv/new\n",
        Home);
    ASSERT_EQ(read.Drives.size(), 2u);
    EXPECT_EQ(read.Drives[0].Letter, 'C');
    EXPECT_EQ(read.Drives[0].Folder, "/opt/bbs");
    EXPECT_EQ(read.Drives[0].LineNumber, 2);
    EXPECT_EQ(read.Drives[1].Letter, 'D');
    EXPECT_EQ(read.Drives[1].Folder, "/srv/new");
    EXPECT_EQ(read.Drives[1].LineNumber, 9);
    // Every unmount is reported as well as the refused mount, in the order of the file.
    ASSERT_EQ(read.PassedOver.size(), 4u);
    EXPECT_EQ(read.PassedOver[0].LineNumber, 5);
    EXPECT_EQ(read.PassedOver[0].Reason, "C: is mounted already");
    EXPECT_EQ(read.PassedOver[1].Reason, "unmounts E:");
    EXPECT_EQ(read.PassedOver[2].Reason, "unmounts G:");
    EXPECT_EQ(read.PassedOver[3].Reason, "unmounts D:");
}

TEST(EmulatorDrivesFile, DosemuAutoexecBatch)
{
    const EmulatorDrives read = ReadEmulatorDrives(
        "@echo off\r\n"
        "rem Set up the BBS drives\r\n"
        ":: lredir2 z: linux\\fs/never\r\n"
        "path c:\\bin;c:\\dos\r\n"
        "lredir2 c: linux\\fs/opt/bbs\r\n"  // 5
        "lredir2 d: linux\\fs/tmp\r\n"
        "lredir2 -d d:\r\n"
        "lredir2 -nC \"\\\\linux\\fs%CDROM_PATH%\"\r\n"
        "lredir2 e: linux\\fs/srv/doors\x1A"  // the end-of-file mark ends the folder
        "lredir2 f: linux\\fs/after/the/end\r\n",
        Home);
    EXPECT_TRUE(read.Recognised);
    ASSERT_EQ(read.Drives.size(), 2u);
    EXPECT_EQ(read.Drives[0].Letter, 'C');
    EXPECT_EQ(read.Drives[0].Folder, "/opt/bbs");
    EXPECT_EQ(read.Drives[0].LineNumber, 5);
    EXPECT_EQ(read.Drives[1].Letter, 'E');
    EXPECT_EQ(read.Drives[1].Folder, "/srv/doors");
    EXPECT_EQ(read.Drives[1].LineNumber, 9);
    ASSERT_EQ(read.PassedOver.size(), 2u);
    EXPECT_EQ(read.PassedOver[0].LineNumber, 7);
    EXPECT_EQ(read.PassedOver[0].Line, "lredir2 -d d:");
    EXPECT_EQ(read.PassedOver[0].Reason, "removes D:");
    EXPECT_EQ(read.PassedOver[1].Reason, "uses a variable");
}

TEST(EmulatorDrivesFile, RecognisedOnlyWithAutoexecOrLredir)
{
    // A file counts as recognised by its kind, not by its drives: an empty [autoexec] section or a
    // bare "lredir2" is enough, while a mount without the section is not. The heading must match
    // as a whole, so "[autoexecute]" fails, and a UTF-8 byte order mark before it is skipped.
    struct Case {
        std::string Text;
        bool Recognised;
    };
    const Case cases[] = {
        {"", false},
        {"hello\n", false},
        {"[sdl]\nfullscreen=true\n", false},
        {"[autoexecute]\nmount c /opt/bbs\n", false},
        {"mount c /opt/bbs\n", false},
        {"rem lredir2 c: linux\\fs/opt/bbs\r\n", false},
        {"[autoexec]\n", true},
        {"[ autoexec ]", true},
        {"\xEF\xBB\xBF[autoexec]\r\nmount c C:\\BBS\r\n", true},
        {"lredir2\r\n", true},
        {"lredir2 n: \\\\server\\share", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        const EmulatorDrives read = ReadEmulatorDrives(c.Text, Home);
        EXPECT_EQ(read.Recognised, c.Recognised);
        // PassedOver is left unchecked here, because a mount without the section may still be
        // reported there as "not in [autoexec]".
        if (!c.Recognised) {
            EXPECT_TRUE(read.Drives.empty());
        }
    }
    // Beyond being recognised, the text with the byte order mark must also yield its drive.
    EXPECT_EQ(ReadEmulatorDrives("\xEF\xBB\xBF[autoexec]\r\nmount c C:\\BBS\r\n", Home).Drives.size(), 1u);
}

TEST(EmulatorDrivesFile, LongLinesAreNotRead)
{
    const std::string longFolder = "/" + std::string(5000, 'a');
    const std::string longMount = "mount c " + longFolder;
    // "mount d /" has 9 characters, so this line is exactly 4096 long, the longest that is still
    // read. Its folder is all but the 8 characters of "mount d ", which gives the size checked
    // below.
    const std::string longest = "mount d /" + std::string(4096 - 9, 'b');
    const EmulatorDrives read = ReadEmulatorDrives(
        "[autoexec]\n" + longMount + "\n" + longest + "\necho " + std::string(5000, 'x') + "\n", Home);
    // The long echo line is over the limit too, but it is no drive command and so goes unreported;
    // only the long mount is passed over.
    ASSERT_EQ(read.Drives.size(), 1u);
    EXPECT_EQ(read.Drives[0].Letter, 'D');
    EXPECT_EQ(read.Drives[0].Folder.size(), 4096u - 8);
    ASSERT_EQ(read.PassedOver.size(), 1u);
    EXPECT_EQ(read.PassedOver[0].LineNumber, 2);
    EXPECT_EQ(read.PassedOver[0].Reason, "too long");
    // The reported line is cut to the same 4096 characters, so a huge line is not carried whole
    // into the result.
    EXPECT_EQ(read.PassedOver[0].Line, longMount.substr(0, 4096));

    // Too long to be read, the line still shows by its command that this is a dosemu2 batch file,
    // so it is recognised without giving a drive.
    const EmulatorDrives batch = ReadEmulatorDrives("lredir2 c: linux\\fs" + longFolder + "\r\n", Home);
    EXPECT_TRUE(batch.Recognised);
    EXPECT_TRUE(batch.Drives.empty());
    ASSERT_EQ(batch.PassedOver.size(), 1u);
    EXPECT_EQ(batch.PassedOver[0].Reason, "too long");
    EXPECT_EQ(batch.PassedOver[0].Line.size(), 4096u);
}

TEST(EmulatorDrivesFile, HomeFolderEndingInASlash)
{
    // The slash at the end of the home folder must not be doubled. With at(), a missing drive
    // throws and fails the test instead of reading past the end of the list.
    EXPECT_EQ(ReadEmulatorDrives("[autoexec]\nmount c ~/bbs\n", "/home/sysop/").Drives.at(0).Folder, "/home/sysop/bbs");
    // With no home folder, "~/bbs" must not turn into "/bbs", a different folder; the line is
    // passed over instead.
    const EmulatorDrives noHome = ReadEmulatorDrives("[autoexec]\nmount c ~/bbs\n", "");
    EXPECT_TRUE(noHome.Drives.empty());
    ASSERT_EQ(noHome.PassedOver.size(), 1u);
    EXPECT_EQ(noHome.PassedOver[0].Reason, "no home folder for ~");
}

}  // namespace
