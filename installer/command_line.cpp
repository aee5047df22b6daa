// The words and options of the command line, the usage text and the version.
#include "installer/command_line.h"

#include <cstdio>
#include <cstring>

#include "runtime/error_text.h"

// BSD's EX_USAGE, which scripts that call the program can tell from the DOS
// codes of its runtime errors.
constexpr int UsageExitCode = 64;

static const char UsageText[] =
    "Usage: zorlacfg.exe [--help | --version]\n"
    "\n"
    "Sets up Zorla's Bistro, an add-on of the BBS door game LORD: lists it in\n"
    "LORD's add-on list, takes it out again, and keeps its configuration.\n"
    "\n"
    "Keep zorlacfg.exe in the add-on's own folder, beside ZORLA.EXE: it writes\n"
    "ZORLACFG.CFG there and names that folder in LORD's list. It needs a\n"
    "terminal of 80 columns that can place the cursor. Its menu:\n"
    "\n"
    "  C  Configure: the BBS name, the SysOp's name and clean mode.\n"
    "  I  Install: asks for LORD's folder, the one that holds LORD.EXE, typed\n"
    "     with its trailing '/' (/opt/bbs/lord/); writes ZORLA.CFG there, adds\n"
    "     the add-on to 3RDPARTY.DAT and, when you agree, announces it in\n"
    "     LOGNOW.TXT and bar.txt.\n"
    "  U  Uninstall: takes the add-on out of 3RDPARTY.DAT, announces it, and\n"
    "     on \"$\" deletes the add-on's files.\n"
    "  Q  Quit.\n"
    "\n"
    "Exit codes: 0 after Quit or the deletion of the add-on's files; 1 when the\n"
    "terminal cannot place the cursor; 64 when the command line holds a word\n"
    "or option it does not know; 255 after Ctrl-C or the end of the keys;\n"
    "otherwise the DOS code of the runtime error that stopped it\n"
    "(2 file not found, 3 path not found, 5 access denied, 101 disk full,\n"
    "150 read-only file system), which standard error explains.\n"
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
};

CommandLine ReadCommandLine(int argumentCount, char** arguments)
{
    CommandLine line;
    bool commanded = false;
    for (int i = 1; i < argumentCount; ++i) {
        const Word* known = nullptr;
        for (const Word& word : Words)
            if (std::strcmp(arguments[i], word.Spelling) == 0) known = &word;
        if (known == nullptr) {
            // Guessing at a misspelt word could start the full screen, or
            // worse, an action the SysOp did not ask for.
            line.Misused = true;
            line.NotUnderstood = arguments[i];
            return line;
        }
        if (!commanded) line.What = known->What;
        commanded = true;
    }
    return line;
}

int AnswerCommandLine(const CommandLine& line)
{
    if (line.Misused) {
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
