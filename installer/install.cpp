// The Install action: find LORD, write the configuration, list the add-on
// in 3RDPARTY.DAT and, when the SysOp agrees, announce it.
#include "console/display_writer.h"
#include "hostfiles/announcements.h"
#include "hostfiles/lord_program.h"
#include "hostfiles/module_list.h"
#include "installer/actions.h"
#include "installer/config_file.h"
#include "installer/dos_names.h"
#include "installer/program_state.h"
#include "installer/screens.h"
#include "runtime/clock.h"
#include "runtime/console.h"
#include "runtime/failure.h"
#include "runtime/files.h"
#include "runtime/host.h"
#include "runtime/notices.h"
#include "support/file_routines.h"
#include "support/pause.h"
#include "support/text_routines.h"

// The first key that answers the prompt. An extended key (0 and its scan
// code) and Backspace neither start a directory nor keep the shown one, and
// are passed over; Escape leaves the prompt.
static char ReadFirstCharacter()
{
    for (;;) {
        const char key = ReadKeystroke();
        if (key == '\0')
            ReadKeystroke();
        else if (key != '\b')
            return key;
    }
}

// The folder typed, as the program keeps it: a DOS name taken through the
// drive map, the separator added to a folder that holds LORD.EXE without
// it, and the folder as the file system spells it. Gives why DOS programs
// could not use it, or the empty text when LORD.EXE is there and they can.
static std::string TakeTypedFolder(bool& lordThere)
{
    std::string refusal;
    lordThere = false;
    if (TakenAsDosName(State.HostDir)) {
        const Text host = HostFolderOfDosName(State.HostDir, refusal);
        if (!refusal.empty()) return refusal;
        State.HostDir = host;
    }
    const char separator = FolderSeparator();
    if (!State.HostDir.empty() && State.HostDir.back() != '/' && State.HostDir.back() != '\\' &&
        FilePresent(State.HostDir + separator + "LORD.EXE"))
        State.HostDir += separator;
    // Spelled before LORD.EXE is looked for: the folder checked is then the
    // folder that the rest of Install works in, under this very name.
    const std::string spelled = FolderAsSpelled(State.HostDir);
    IoResult();  // a folder that is not there holds no LORD.EXE either
    if (!spelled.empty()) State.HostDir = spelled;  // whole: it names the folder
    if (!FilePresent(State.HostDir + "LORD.EXE")) return std::string();
    lordThere = true;
    return NameFoldersForDos();
}

// Asks until LORD.EXE is in the directory typed, and DOS programs can name
// it. Enter on the shown folder keeps it, so that a SysOp whose preset is
// right need not type it again; Escape leaves Install; any other first key
// starts the new text. False when the SysOp left.
static bool AskForLordDirectory()
{
    for (;;) {
        ShowBanner();
        CodedWriteLn("  `0Please specify which directory LORD.EXE is in.");
        ClearToLineEnd();
        CodedWrite("  Directory : `3");
        CodedWrite(State.HostDir);
        CodedWrite("`%");
        MoveCursor(15, CursorRow());
        State.LastKey = UpperKey(ReadFirstCharacter());
        if (State.LastKey == '\x1b') return false;
        if (State.LastKey == '\r') {
            ConsoleWriteLn();  // the line ends as a typed line does on Enter
            State.HostDir = CutText(UpperText(State.HostDir));
        } else {
            ClearToLineEnd();
            CodedWrite(Text(1, State.LastKey));
            // A folder as long as a text can hold is typed whole: the first key
            // and 254 more, and the field takes no more than it keeps.
            State.HostDir = ConsoleReadLine(MaxTextLength - 1, MaxTextLength - 1);
            State.HostDir = CutText(UpperText(JoinText(Text(1, State.LastKey), State.HostDir)));
        }
        NoteFolderTyped(State.HostDir);
        CodedWriteLn("");
        CodedWrite("  `2That path is.");
        DotPause();
        DotPause();
        DotPause();
        bool lordThere = false;
        const std::string refusal = TakeTypedFolder(lordThere);
        NoteFolderTyped(State.HostDir);
        if (lordThere && refusal.empty()) return true;
        CodedWriteLn("`bNOT`2!");
        CodedWriteLn("");
        if (refusal.empty())
            CodedWriteLn("  `0Er, sorry.  LORD.EXE isn't in there.  Try again please.");
        else
            CodedWriteLn(CutText("  `0Er, sorry.  " + refusal + ".  Try again please."));
        WaitMilliseconds(2000);
    }
}

static void ExplainMissingList()
{
    CodedWriteLn("  `43RDPARTY.DAT FILE NOT FOUND!");
    CodedWriteLn("");
    CodedWriteLn("  `2Apparently you have never run `4LORD `2before");
    CodedWriteLn("  or somehow the 3rdparty.dat file has been deleted");
    CodedWriteLn("  because `4LORD `2creates the 3rdparty.dat file the");
    CodedWriteLn("  first time LORD is played, well lordboot.exe does");
    CodedWriteLn("  which is called from start .bat but that is irrelevent!");
    CodedWriteLn("");
    CodedWriteLn("  I'll create a new 3rdparty.dat for you  `%:>");
    CodedWriteLn("");
    MorePrompt();
    CodedWrite("  `0Creating new 3rdparty.dat file.");
    DotPause();
    DotPause();
    DotPause();
    CodedWriteLn("");
    CreateModuleList();
}

void InstallIntoHost()
{
    if (State.SetupRecord.SetupDone != 1) {
        ShowBanner();
        CodedWriteLn("  `2Please configure setup first!");
        CodedWriteLn("");
        MorePrompt();
        return;
    }
    TakeDriveMap();
    PresetHostDir();
    if (!AskForLordDirectory()) return;
    WriteConfigFile();
    CodedWriteLn("`%VERIFIED`2!");
    CodedWriteLn("");
    if (!DriveMapInForce() && LordIsDosProgram()) TellOnce(DriveMapHint);

    WriteWithTwoDots("  `0Examining 3RDPARTY.DAT file.");
    CodedWriteLn("");
    CodedWriteLn("");
    if (!FilePresent(State.HostDir + "3rdparty.dat")) ExplainMissingList();

    State.EntryFound = FindModuleEntry();
    CodedWriteLn("");
    if (State.EntryFound) {
        CodedWriteLn("  `%HOLD IT RIGHT THERE, BUB!`2");
        CodedWriteLn("");
        CodedWriteLn("  Zorla's Bistro appears to already be installed.  Please uninstall");
        CodedWriteLn("  before using this option.");
        // An entry of an earlier install, before the drive map or after it:
        // left as it is, but said.
        const Text listed = ListedEntryCommand();
        const Text wanted = State.DosProgramDir + "ZORLA.EXE *";
        if (!listed.empty() && UpperText(listed) != UpperText(wanted)) {
            CodedWriteLn("");
            CodedWriteLn(CutText("  `0It is listed as `%" + listed + "`0; to list it as `%" + wanted + "`0,"));
            CodedWriteLn("  uninstall, then install again.`2");
        }
        CodedWriteLn("");
        MorePrompt();
        return;
    }
    CodedWriteLn("  `%Everything appears good!");
    PauseHundredths(40);

    // A line of LORD's list, kept whole however long the folder's path is.
    State.EntryCommand = State.DosProgramDir + "ZORLA.EXE *";
    State.EntryMenuText = "`5Zorla's Bistro`2";
    CodedWriteLn(JoinText(JoinText("  `2Opening ", State.HostDir), "3RDPARTY.DAT..."));
    if (!FilePresent(State.HostDir + "3rdparty.dat")) {
        CodedWriteLn("");
        CodedWriteLn("  `%ACK!");
        CodedWriteLn("");
        CodedWriteLn("  `2The 3RDPARTY.DAT file could not be found.  Please verify that it");
        CodedWriteLn("  is truly there.  It should come with your lord archive.");
        CodedWriteLn("");
        MorePrompt();
        return;
    }
    CodedWriteLn("");
    AppendModuleEntry(State.EntryCommand, State.EntryMenuText);

    CodedWriteLn("");
    CodedWriteLn("  `2May I announce that it is here in the Daily Happenings and such?");
    CodedWrite("  `0Choice [`%Y`0] `2: `%");
    State.LastKey = ReadKeystroke();
    if (State.LastKey == '\r') State.LastKey = 'Y';
    CodedWriteLn(Text(1, UpperKey(State.LastKey)));
    if (UpperKey(State.LastKey) == 'Y') AnnounceOpening();

    CodedWriteLn("");
    CodedWriteLn("  `%Successfully installed Zorla's Bistro. `2(Yes, it's that easy!)");
    CodedWriteLn("");
    CodedWriteLn("  `0To try it out locally, play LORD, probably like this:");
    CodedWriteLn("  `%START.BAT 1 /L  `0<- From the `4LORD `0directory of course!");
    CodedWriteLn("");
    MorePrompt();
}
