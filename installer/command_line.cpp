// The usage text and the version, for --help (-h) and --version (-V).
#include "installer/command_line.h"

#include <cstdio>
#include <cstring>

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
    "terminal cannot place the cursor; 255 after Ctrl-C; otherwise the DOS code\n"
    "of the runtime error that stopped it\n"
    "(2 file not found, 3 path not found, 5 access denied, 101 disk full,\n"
    "150 read-only file system), which standard error explains.\n";

static const char VersionText[] = "zorlacfg.exe (Zorla's Bistro CONFIG) 1.2\n";

bool AnswerCommandLine(int argumentCount, char** arguments)
{
    for (int i = 1; i < argumentCount; ++i) {
        const char* argument = arguments[i];
        const char* answer = nullptr;
        if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) answer = UsageText;
        if (std::strcmp(argument, "--version") == 0 || std::strcmp(argument, "-V") == 0) answer = VersionText;
        if (answer != nullptr) {
            std::fputs(answer, stdout);
            std::fflush(stdout);
            return true;
        }
    }
    return false;
}
