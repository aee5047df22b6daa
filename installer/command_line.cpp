// The words and options of the command line, the usage text and the version.
#include "installer/command_line.h"

#include <cstdio>
#include <cstring>

#include "runtime/error_text.h"
#include "support/drive_map.h"

static const char UsageText[] =
    "Usage: zorlacfg.exe [--help | --version]\n"
    "       zorlacfg.exe install LORD-FOLDER\n"
    "                    [--bbs NAME --sysop NAME --clean | --no-clean]\n"
    "                    [--announce | --no-announce] [--dry-run]\n"
    "       zorlacfg.exe uninstall [LORD-FOLDER] [--announce | --no-announce]\n"
    "                    [--delete-files] [--dry-run]\n"
    "       zorlacfg.exe drive [C: FOLDER | C: --remove | --from FILE]\n"
    "\n"
    "Sets up Zorla's Bistro, an add-on of the BBS door game LORD: lists it in\n"
    "LORD's add-on list, takes it out again, and keeps its configuration.\n"
    "\n"
    "Keep zorlacfg.exe in the add-on's own folder, beside ZORLA.EXE: it writes\n"
    "ZORLACFG.CFG there and names that folder in LORD's list. Without words it\n"
    "needs a terminal of 80 columns that can place the cursor. Its menu:\n"
    "\n"
    "  C  Configure: the BBS name, the SysOp's name and clean mode.\n"
    "  I  Install: asks for LORD's folder, the one that holds LORD.EXE\n"
    "     (/opt/bbs/lord/; Escape first goes back to the menu); writes\n"
    "     ZORLA.CFG there, adds the add-on to 3RDPARTY.DAT and, when you\n"
    "     agree, announces it in LOGNOW.TXT and bar.txt.\n"
    "  U  Uninstall: takes the add-on out of 3RDPARTY.DAT, announces it, and\n"
    "     on \"$\" deletes the add-on's files.\n"
    "  Q  Quit.\n"
    "\n"
    "From a script, without a terminal, the same work:\n"
    "\n"
    "  install LORD-FOLDER  Install into LORD-FOLDER (the one that holds\n"
    "                 LORD.EXE; relative to the current directory, no trailing\n"
    "                 '/' needed). The answers of Configure are --bbs NAME,\n"
    "                 --sysop NAME and --clean or --no-clean, all three or none:\n"
    "                 without them, those saved in ZORLACFG.CFG are used.\n"
    "  uninstall [LORD-FOLDER]  Uninstall from LORD-FOLDER, or from the LORD\n"
    "                 folder that ZORLACFG.CFG names.\n"
    "  --announce     Announce it in LOGNOW.TXT and bar.txt (the default);\n"
    "  --no-announce  or not.\n"
    "  --delete-files With uninstall: delete the add-on's files, as \"$\" does.\n"
    "  --dry-run      Change nothing: say what would change, then show it as a\n"
    "                 unified diff of each file.\n"
    "  --drive C:=FOLDER  For this run, the DOS emulator's drive C: is FOLDER\n"
    "                 (over the saved drive map; may be given for several).\n"
    "\n"
    "LORD and ZORLA.EXE are DOS programs: in a DOS emulator (DOSBox, dosemu2)\n"
    "they read DOS names, such as C:\\ZORLA\\ZORLA.EXE. Tell the program which\n"
    "host folder each drive of the emulator is, and it writes DOS names into\n"
    "3RDPARTY.DAT, ZORLACFG.CFG and ZORLA.CFG:\n"
    "\n"
    "  drive C: FOLDER  Save that drive C: is FOLDER (in ZORLACFG.DRV).\n"
    "  drive          List the saved drives.\n"
    "  drive C: --remove  Take drive C: out.\n"
    "  drive --from FILE  Take the drives from the emulator's configuration:\n"
    "                 DOSBox's [autoexec] mount lines, or the lredir lines of\n"
    "                 dosemu2's AUTOEXEC.BAT.\n"
    "\n"
    "LORD-FOLDER may then also be given by its DOS name (C:\\LORD\\).\n"
    "Options with a value take it as the next word or after '=' (--bbs=NAME).\n"
    "\n"
    "A command says on standard output each file it changes and how, and why\n"
    "it stopped on standard error. Run twice, the second run finds nothing to\n"
    "do and says so.\n"
    "\n"
    "Exit codes: 0 after Quit, the deletion of the add-on's files, or a command\n"
    "done (also when it found nothing to do); 1 when the terminal cannot place\n"
    "the cursor; 64 when the command line holds a word or option it does not\n"
    "know or lacks one it needs; 65 when DOS programs could not name a folder\n"
    "under the drive map, or a configuration cannot be read; 66 when\n"
    "LORD-FOLDER holds no LORD.EXE (install) or no 3RDPARTY.DAT (uninstall),\n"
    "or a drive's folder is not there; 78 when install has no answers\n"
    "of Configure, given or in ZORLACFG.CFG, or uninstall no folder, given or\n"
    "in ZORLACFG.CFG; 255 after Ctrl-C or the end of the keys; otherwise the\n"
    "DOS code of the runtime error that stopped it (2 file not found, 3 path\n"
    "not found, 5 access denied, 101 disk full, 150 read-only file system),\n"
    "which standard error explains.\n"
    "\n"
    "Run as root, it warns when another user could replace the program file.\n";

static const char VersionText[] = "zorlacfg.exe (Zorla's Bistro CONFIG) 1.2\n";

struct Word {
    const char* Spelling;
    Command What;
};

static const Word Words[] = {
    {"--help", Command::Help},
    {"-h", Command::Help},
    {"--version", Command::Version},
    {"-V", Command::Version},
    {"install", Command::Install},
    {"uninstall", Command::Uninstall},
    {"drive", Command::Drive},
};

static const Word* FindWord(const char* argument)
{
    for (const Word& word : Words)
        if (std::strcmp(argument, word.Spelling) == 0) return &word;
    return nullptr;
}

static bool Is(const std::string& argument, const char* spelling) { return argument == spelling; }

// Wrong, with the complaint that standard error gets.
static CommandLine& Complain(CommandLine& line, const std::string& complaint)
{
    if (!line.Misused) line.Complaint = complaint;
    line.Misused = true;
    return line;
}

static void SetChoice(CommandLine& line, Choice& choice, Choice given, const char* yes, const char* no)
{
    if (choice != Choice::Unsaid && choice != given)
        Complain(line, std::string(yes) + " and " + no + " cannot both be given");
    choice = given;
}

// What goes with which command: told once the whole line is read, so that
// the options may stand before the command's word too.
static void CheckCommandOptions(CommandLine& line)
{
    const bool install = line.What == Command::Install;
    const bool uninstall = line.What == Command::Uninstall;
    const bool drive = line.What == Command::Drive;
    const bool settings = line.BbsNameGiven || line.SysopNameGiven || line.CleanMode != Choice::Unsaid;
    if (!drive && (line.RemoveDrive || !line.DrivesFrom.empty())) {
        Complain(line, "--remove and --from go with drive");
        return;
    }
    if (drive) {
        if (settings || line.Announce != Choice::Unsaid || line.DeleteFiles || line.DryRun || !line.Drives.empty())
            Complain(line, "drive takes only a drive, its folder, --remove or --from FILE");
        else if (!line.DrivesFrom.empty() && !line.DriveGiven.empty())
            Complain(line, "drive --from FILE takes no drive of its own");
        else if (!line.DriveGiven.empty() && !line.RemoveDrive && line.DriveFolder.empty())
            Complain(line, "drive " + line.DriveGiven + " needs its folder: zorlacfg.exe drive C: FOLDER, or --remove");
        else if (line.RemoveDrive && (line.DriveGiven.empty() || !line.DriveFolder.empty()))
            Complain(line, "--remove takes the drive alone: zorlacfg.exe drive C: --remove");
        return;
    }
    if (!install && !uninstall) {
        if (settings || line.Announce != Choice::Unsaid || line.DeleteFiles || line.DryRun || !line.Drives.empty())
            Complain(line, "the options go with install or uninstall");
        return;
    }
    if (install && line.Folder.empty()) Complain(line, "install needs LORD's folder: zorlacfg.exe install LORD-FOLDER");
    if (install && settings && !(line.BbsNameGiven && line.SysopNameGiven && line.CleanMode != Choice::Unsaid))
        Complain(line, "--bbs, --sysop and --clean (or --no-clean) go together: all three or none");
    if (uninstall && settings) Complain(line, "--bbs, --sysop, --clean and --no-clean go with install");
    if (install && line.DeleteFiles) Complain(line, "--delete-files goes with uninstall");
}

// A word after the command's: LORD's folder, or the drive command's letter
// and folder. False when there is no room for it.
static bool TakeWord(CommandLine& line, const std::string& word)
{
    if (line.What == Command::Drive) {
        if (line.DriveGiven.empty()) {
            if (DriveLetter(word) == 0) {
                Complain(line, "\"" + word + "\" is no drive: give a letter from A: to Z:");
                return true;
            }
            line.DriveGiven = word;
        } else if (line.DriveFolder.empty()) {
            if (word.empty()) Complain(line, "the drive's folder is given as an empty word");
            line.DriveFolder = word;
        } else {
            return false;
        }
        return true;
    }
    if (!line.Folder.empty()) return false;
    if (word.empty()) Complain(line, "LORD's folder is given as an empty word");
    line.Folder = word;
    return true;
}

// --drive C:=FOLDER, as the command line gives it.
static void TakeDriveOption(CommandLine& line, const std::string& value)
{
    const std::size_t equals = value.find('=');
    if (equals == std::string::npos || DriveLetter(value.substr(0, equals)) == 0 || equals + 1 == value.size()) {
        Complain(line, "--drive needs a drive and its folder: --drive C:=/opt/bbs");
        return;
    }
    line.Drives.push_back(value);
}

CommandLine ReadCommandLine(int argumentCount, char** arguments)
{
    CommandLine line;
    Command first = Command::SetUp;  // the first of --help and --version answers
    bool command = false;            // install, uninstall or drive given
    bool optionsEnded = false;       // after "--", the words
    for (int i = 1; i < argumentCount; ++i) {
        std::string argument = arguments[i];
        const bool option = !optionsEnded && !argument.empty() && argument[0] == '-';
        if (!option && command) {
            // Whatever the folder is called, even "install": it is the folder.
            if (!TakeWord(line, argument)) {
                line.Misused = true;
                line.NotUnderstood = argument;
                return line;
            }
            if (line.Misused) return line;
            continue;
        }
        if (option && Is(argument, "--")) {
            optionsEnded = true;
            continue;
        }
        // An option's value may follow it as its next word or after '='.
        std::string value;
        bool valueAttached = false;
        if (option && argument.rfind("--", 0) == 0) {
            const std::size_t equals = argument.find('=');
            if (equals != std::string::npos) {
                value = argument.substr(equals + 1);
                argument.resize(equals);
                valueAttached = true;
            }
        }
        const bool takesValue = Is(argument, "--bbs") || Is(argument, "--sysop") || Is(argument, "--drive") || Is(argument, "--from");
        if (valueAttached && !takesValue) {
            line.Misused = true;
            line.NotUnderstood = arguments[i];
            return line;
        }
        if (takesValue && !valueAttached) {
            if (i + 1 >= argumentCount) return Complain(line, argument + (Is(argument, "--from") ? " needs a file after it" :
                                                                         Is(argument, "--drive") ? " needs a drive and its folder after it" :
                                                                                                   " needs a name after it"));
            value = arguments[++i];
        }
        if (Is(argument, "--bbs") || Is(argument, "--sysop")) {
            const bool bbs = Is(argument, "--bbs");
            bool& given = bbs ? line.BbsNameGiven : line.SysopNameGiven;
            if (given) return Complain(line, argument + " is given twice");
            given = true;
            (bbs ? line.BbsName : line.SysopName) = value;
            continue;
        }
        if (Is(argument, "--drive")) TakeDriveOption(line, value);
        else if (Is(argument, "--from")) {
            if (!line.DrivesFrom.empty()) return Complain(line, "--from is given twice");
            if (value.empty()) return Complain(line, "--from is given an empty file name");
            line.DrivesFrom = value;
        } else if (Is(argument, "--remove")) line.RemoveDrive = true;
        else if (Is(argument, "--clean")) SetChoice(line, line.CleanMode, Choice::Yes, "--clean", "--no-clean");
        else if (Is(argument, "--no-clean")) SetChoice(line, line.CleanMode, Choice::No, "--clean", "--no-clean");
        else if (Is(argument, "--announce")) SetChoice(line, line.Announce, Choice::Yes, "--announce", "--no-announce");
        else if (Is(argument, "--no-announce")) SetChoice(line, line.Announce, Choice::No, "--announce", "--no-announce");
        else if (Is(argument, "--delete-files")) line.DeleteFiles = true;
        else if (Is(argument, "--dry-run")) line.DryRun = true;
        else if (const Word* known = FindWord(argument.c_str())) {
            if (known->What == Command::Install || known->What == Command::Uninstall || known->What == Command::Drive) {
                if (command) return Complain(line, "install, uninstall and drive cannot be given together");
                command = true;
                line.What = known->What;
            } else if (first == Command::SetUp) {
                first = known->What;
            }
        } else {
            // Guessing at a misspelt word could start the full screen, or
            // worse, an action the SysOp did not ask for.
            line.Misused = true;
            line.NotUnderstood = argument;
            return line;
        }
        if (line.Misused) return line;
    }
    CheckCommandOptions(line);
    // --help and --version answer whatever else is asked.
    if (first != Command::SetUp && !line.Misused) line.What = first;
    return line;
}

int AnswerCommandLine(const CommandLine& line)
{
    if (line.Misused) {
        if (!line.Complaint.empty()) {
            WriteErrorLine("zorlacfg.exe: " + line.Complaint + "; zorlacfg.exe --help tells the usage");
            return UsageExitCode;
        }
        const bool option = line.NotUnderstood.rfind("-", 0) == 0;
        WriteErrorLine(std::string("zorlacfg.exe: unknown ") + (option ? "option" : "word") + " \"" +
                       line.NotUnderstood + "\"; zorlacfg.exe --help tells the usage");
        return UsageExitCode;
    }
    const char* answer = nullptr;
    if (line.What == Command::Help) answer = UsageText;
    if (line.What == Command::Version) answer = VersionText;
    if (answer == nullptr) return -1;
    std::fputs(answer, stdout);
    std::fflush(stdout);
    return 0;
}
