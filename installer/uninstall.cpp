// The Uninstall action: find the add-on list, take the add-on's entry out,
// announce the closing and, on request, delete the add-on's own files.
#include "console/display_writer.h"
#include "console/line_editor.h"
#include "hostfiles/announcements.h"
#include "hostfiles/module_list.h"
#include "installer/actions.h"
#include "installer/config_file.h"
#include "installer/dos_names.h"
#include "installer/program_state.h"
#include "installer/screens.h"
#include "runtime/console.h"
#include "runtime/failure.h"
#include "runtime/files.h"
#include "runtime/host.h"
#include "support/file_routines.h"
#include "support/pause.h"
#include "support/screen_routines.h"
#include "support/text_routines.h"

// Shows `shownName` and deletes `folder` + `shownName`.
static void DeleteWithMessage(const Text& folder, const Text& shownName)
{
    CodedWrite("  `0Deleting \"");
    CodedWrite(CutText(shownName));
    CodedWrite("\"....");
    PauseHundredths(10);
    DeleteIfPresent(folder + shownName);
    // A file that could not be deleted stops the program at this check.
    CodedWriteLn("`%Ok!");
}

void DeleteAddOnFiles()
{
    // The add-on's own files, in the program's folder where they live,
    // whatever folder the program was started from.
    DeleteWithMessage(State.ProgramDir, "zorla.exe");
    DeleteWithMessage(State.ProgramDir, "zorla.doc");
    DeleteWithMessage(State.ProgramDir, "file_id.diz");
    DeleteWithMessage(State.ProgramDir, "zorlacfg.exe");
    DeleteWithMessage(State.ProgramDir, "zorlacfg.cfg");
    // The drive map, where one was saved, goes with the configuration.
    if (FilePresent(State.ProgramDir + "zorlacfg.drv")) DeleteWithMessage(State.ProgramDir, "zorlacfg.drv");
    DeleteWithMessage("", State.HostDir + "zorla.dat");
    DeleteWithMessage("", State.HostDir + "zorla.cfg");
}

// Asks for the directory of 3RDPARTY.DAT in the line editor, with HostDir as
// the preset; false when the list is not there either.
static bool AskForListDirectory()
{
    CodedWriteLn("");
    CodedWriteLn("  `5Zorlacfg.cfg `2file not found!");
    CodedWriteLn("");
    CodedWriteLn("  `0Please specify which directory 3RDPARTY.DAT is in.");
    CodedWrite("  Directory :");
    State.HostDir = UpperText(EditLine(0, 0, 60, 1, 15, State.HostDir));
    // A DOS name is its host folder under the drive map.
    std::string refusal;
    if (TakenAsDosName(State.HostDir)) State.HostDir = CutText(HostFolderOfDosName(State.HostDir, refusal));
    // A folder that holds the list is taken without its separator too.
    const char separator = FolderSeparator();
    if (!State.HostDir.empty() && State.HostDir.back() != '/' && State.HostDir.back() != '\\' &&
        FilePresent(State.HostDir + separator + "3rdparty.dat"))
        State.HostDir += separator;
    // Kept as the file system spells it, as Install keeps it; spelled before
    // the list is looked for, so that the folder checked is the one worked in.
    if (refusal.empty()) {
        const std::string spelled = FolderAsSpelled(State.HostDir);
        IoResult();  // a folder that is not there holds no list either
        if (!spelled.empty()) State.HostDir = spelled;  // whole: it names the folder
    }
    NoteFolderTyped(State.HostDir);  // what the SysOp accepts here is the SysOp's own
    CodedWriteLn("");
    CodedWrite("  `2That path is.");
    DotPause();
    DotPause();
    DotPause();
    if (!refusal.empty() || !FilePresent(State.HostDir + "3rdparty.dat")) {
        CodedWriteLn("`bBAD`2!");
        CodedWriteLn("");
        if (refusal.empty())
            CodedWriteLn("  `0Er, sorry.  3RDPARTY.DAT isn't in there.  Try again please.");
        else
            CodedWriteLn(CutText("  `0Er, sorry.  " + refusal + ".  Try again please."));
        MorePrompt();
        return false;
    }
    CodedWriteLn("`%VERIFIED`2!");
    CodedWriteLn("");
    return true;
}

static void AutoDeletion()
{
    CodedWriteLn("`c  `2Would you also like to use the `4Auto Deletion`2 option?  It will");
    CodedWrite("  carefully delete all files associated with Zorla's Bistro. ");
    CodedWriteLn("");
    CodedWriteLn("  `0(If you have your Zorla files in your LORD dir, only say yes if you");
    CodedWriteLn("  don't mind losing your 3rdparty.txt file)");
    CodedWriteLn("");
    NormalCursor();  // the line editor may have left the cursor hidden
    CodedWrite(" `2Press \"`$$`2\" to delete.  Any other key to abort this option: ");
    State.LastKey = ReadKeystroke();
    CodedWriteLn(Text(1, State.LastKey));
    CodedWriteLn("");
    if (State.LastKey != '$') return;

    DeleteAddOnFiles();
    CodedWriteLn("");
    CodedWriteLn("  `%ALL DONE.  `0Goodbye. `$<SNIFF>`7");
    CodedWriteLn("");
    NormalCursor();
    StopProgram(0);  // the saved screen is not put back
}

void UninstallFromHost()
{
    ShowBanner();
    MoveCursor(1, 10);
    TakeDriveMap();
    if (FilePresent(State.ProgramDir + "ZORLACFG.CFG")) {
        CodedWriteLn("  `2Looking for zorlacfg.cfg to preset directories!");
        PresetHostDir();
    }
    CodedWriteLn("");
    WriteWithTwoDots("  `0Looking for 3RDPARTY.DAT file.");
    // A folder that another user's file named is worked on only as far as
    // that user could: where that user could not change it, it is asked for.
    const bool listFound = FilePresent(State.HostDir + "3rdparty.dat") && FolderFitForWork(State.HostDir);
    if (!listFound && !AskForListDirectory()) return;

    WriteWithTwoDots("  `0Examining 3RDPARTY.DAT file.");
    CodedWriteLn("");
    CodedWriteLn("");
    const bool entryRemoved = RemoveModuleEntry();
    if (!entryRemoved) {
        CodedWriteLn("");
        CodedWriteLn("  `4DOH!  AN ERROR!");
        CodedWriteLn("");
        CodedWriteLn("  `0Zorla's Bistro `2was has not been installed yet!  Sheesh!  Give");
        CodedWriteLn("  the game a chance first, ok?");
        CodedWriteLn("");
        MorePrompt();
        return;
    }
    CodedWriteLn("");
    CodedWriteLn("  `4Zorla's Bistro was successfully un-installed.  ");
    CodedWriteLn("");
    CodedWriteLn("  `0But why did you do it?!  Check `%ZORLA.DOC `0for ways to contact the");
    CodedWriteLn("  author, Quendril, and explain your case!  `0Remember, software");
    CodedWriteLn("  doesn't get better without suggestions from those that use it.");
    CodedWriteLn("");
    MorePrompt();
    AnnounceClosing();
    AutoDeletion();
}
