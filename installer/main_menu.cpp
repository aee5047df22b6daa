// Start-up, the main menu with its dispatch, and shut-down.
#include "installer/main_menu.h"

#include "console/display_writer.h"
#include "console/line_editor.h"
#include "installer/actions.h"
#include "installer/config_file.h"
#include "installer/dos_names.h"
#include "installer/program_state.h"
#include "installer/screens.h"
#include "runtime/console.h"
#include "runtime/failure.h"
#include "runtime/files.h"
#include "support/program_directory.h"
#include "support/screen_routines.h"
#include "support/text_routines.h"

// Under the drive map: how DOS programs name the two folders, or why they
// cannot; "?" for a folder they cannot name.
static void ShowDosNames()
{
    const std::string refusal = NameFoldersForDos();
    if (!refusal.empty()) {
        CodedWriteLn(CutText("  `0DOS cannot name them : `4" + refusal));
        return;
    }
    CodedWriteLn(CutText("  `0DOS names them       :`%" + State.DosProgramDir + " `0and `%" + State.DosHostDir));
}

void MainMenu()
{
    for (;;) {
        ShowBanner();
        CodedWriteLn("  `0(`%I`0)`2nstall Zorla's Bistro to LORD ");
        CodedWriteLn("  `0(`%U`0)`2ninstall Zorla's Bistro from LORD");
        CodedWriteLn("  `0(`%C`0)`2Configure");
        CodedWriteLn("  `0(`%Q`0)`2uit To Dos");
        CodedWriteLn("");
        CodedWriteLn(JoinText("  `0Current Directory is :`%", State.ProgramDir));
        CodedWriteLn(JoinText("  `0Path to LORD set to  :`%", State.HostDir));
        if (DriveMapInForce()) ShowDosNames();
        CodedWriteLn("");
        CodedWrite("  `2Your Choice? `%");
        State.LastKey = UpperKey(ReadKeystroke());
        BeginFileAction();
        switch (State.LastKey) {
        case 'I': InstallIntoHost(); break;
        case 'U': UninstallFromHost(); break;
        case 'C': SetupDialog(); break;
        case 'Q': EndFileAction(); return;
        default: break;  // no choice: the menu is drawn again
        }
        EndFileAction();
    }
}

// Called once start-up has found the program's folder: see RunProgram.
static void (*OnceStarted)() = nullptr;

static void StartUp()
{
    CodedWrite("`7loading.");
    DotPause();
    CodedWrite(".");
    DotPause();
    CodedWrite(".");
    DotPause();
    CodedWriteLn(".");
    SaveScreen();
    // The folder of the program file, whatever it is called; never made up.
    State.ProgramDir = ProgramDirectory();
    CheckIo();
    if (OnceStarted != nullptr) OnceStarted();
    // The configuration is looked for and read as one action: its folder is
    // walked and listed once. Only read, it waits for no other copy at work.
    BeginFileAction();
    const struct OnlyReading {
        OnlyReading() { ReadWithoutWaiting(true); }
        ~OnlyReading() { ReadWithoutWaiting(false); }  // also when a stop unwinds past it
    } onlyReading;
    TakeDriveMap();
    if (PresetHostDir() == 0) State.HostDir = State.ProgramDir;
    // The answers of the last Configure, saved by the last install, stand:
    // Install needs no Configure first, and Configure shows them.
    if (ReadSetupFromConfigFile()) State.SetupRecord.SetupDone = 1;
    EndFileAction();
}

static void ShutDown()
{
    // Within the run, where a signal that comes meanwhile is still heard.
    ReleaseReplacedFiles();
    ClearScreen();
    NormalCursor();
    CodedWrite("`r0`c");
    RestoreScreen();
    StopProgram(0);
}

static void WholeRun()
{
    StartUp();
    MainMenu();
    ShutDown();
}

void StartFromZero()
{
    InitFailure();
    InitKeyboard();
    ResetScreen(Screen);
    ResetProgramState();
    InitDisplayWriter();
    InitLineEditor();
    InitSupport();
}

ProgramStop RunProgram(void (*onceStarted)())
{
    StartFromZero();
    OnceStarted = onceStarted;
    const ProgramStop stop = RunUntilStop(WholeRun);
    OnceStarted = nullptr;
    DiscardFile(State.WorkFile);
    EndFileAction();
    ReleaseReplacedFiles();
    return stop;
}
