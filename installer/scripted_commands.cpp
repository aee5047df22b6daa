// install and uninstall from a script: each reads like the menu action it
// stands for, its questions answered by the command line, and ends where the
// action would show its last message. A dry run runs the same steps on
// private copies of the files they change, and then shows the differences.
#include "installer/scripted_commands.h"

#include <cstdio>

#include "console/display_writer.h"
#include "console/line_editor.h"
#include "hostfiles/announcements.h"
#include "hostfiles/lord_program.h"
#include "hostfiles/module_list.h"
#include "installer/actions.h"
#include "installer/config_file.h"
#include "installer/dos_names.h"
#include "installer/drive_command.h"
#include "installer/main_menu.h"
#include "installer/program_state.h"
#include "runtime/console.h"
#include "runtime/deployment.h"
#include "runtime/dry_run.h"
#include "runtime/error_text.h"
#include "runtime/files.h"
#include "runtime/host.h"
#include "runtime/notices.h"
#include "runtime/terminal.h"
#include "support/file_changes.h"
#include "support/file_diff.h"
#include "support/file_routines.h"
#include "support/program_directory.h"
#include "support/screen_routines.h"
#include "support/text_routines.h"

// The command being run: the actions take no arguments.
static const CommandLine* Given = nullptr;

// LORD's folder as given: a DOS name taken through the drive map, any other
// taken from the current directory, ending in a separator; once found, as
// the file system spells it, so that every way of naming one folder writes
// the same bytes.
static Text LordFolder(const std::string& given)
{
    std::string folder;
    if (TakenAsDosName(given)) {
        std::string refusal;
        folder = HostFolderOfDosName(given, refusal);
        if (!refusal.empty()) StopProgramBecause(DataExitCode, refusal);
    } else {
        folder = AbsoluteFolder(given);
        CheckIo();
    }
    if (folder.back() != '/' && folder.back() != '\\') folder += FolderSeparator();
    const std::string spelled = FolderAsSpelled(folder);
    if (spelled.empty()) {
        IoResult();  // not there: the look for its file says so
        return folder;
    }
    return spelled;
}

// Under the drive map, the names that DOS programs will read, said before
// anything is written; a folder they could not name stops the command.
static void NameFoldersOrStop()
{
    const std::string refusal = NameFoldersForDos();
    if (!refusal.empty()) StopProgramBecause(DataExitCode, refusal + "; nothing was written");
    if (!DriveMapInForce()) return;
    ReportAboutFile(State.ProgramDir, "the add-on's folder, " + State.DosProgramDir + " to DOS programs");
    ReportAboutFile(State.HostDir, "LORD's folder, " + State.DosHostDir + " to DOS programs");
}

// What a missing file's message names: the path as found, or where the
// folder on its way could not be found, the name as given.
static std::string MissingName(const Text& name)
{
    const std::string found = ResolveName(name);
    IoResult();
    return found.empty() ? name : found;
}

// The answers of Configure, as the dialog keeps what is typed: the first 30
// characters, capitalised; clean mode ON or OFF.
static void TakeSetupAnswers(const CommandLine& line)
{
    SetupRecordData& setup = State.SetupRecord;
    setup.BbsName = CutText(CapitaliseWords(CutText(line.BbsName, NameLength)), NameLength);
    setup.SysopName = CutText(CapitaliseWords(CutText(line.SysopName, NameLength)), NameLength);
    setup.CleanMode = line.CleanMode == Choice::No ? "OFF" : "ON";
}

static void StartCommand()
{
    State.ProgramDir = ProgramDirectory();
    CheckIo();
    // Everything the command finds in a folder holds to its end.
    BeginFileAction();
    TakeDriveMap(DrivesGiven(*Given));
}

// A diff on its way to a terminal: each line's control bytes escaped but
// its line end, so that no line of a file can drive the SysOp's terminal.
static std::string EscapedLines(const std::string& diff)
{
    std::string shown;
    for (std::size_t at = 0; at < diff.size();) {
        std::size_t end = diff.find('\n', at);
        end = end == std::string::npos ? diff.size() : end;
        std::size_t text = end;
        if (text > at && diff[text - 1] == '\r') --text;  // a DOS line's end shown as its end
        shown += EscapeControls(std::string_view(diff).substr(at, text - at));
        if (end < diff.size()) shown += '\n';
        at = end + 1;
    }
    return shown;
}

// The differences that a dry run found, a file at a time, after its report:
// to a pipe or a file as the bytes stand, so that patch can apply them; to
// a terminal escaped.
static void ShowDryRunDifferences()
{
    // Written as found, so that a diff of a long list is never held whole;
    // a piece may end within a line, and its escaping is then of that piece.
    const bool terminal = StandardOutputIsTerminal();
    for (const DryRunCopy& copy : DryRunCopies())
        WriteUnifiedDiff(copy.Shown, copy.Real, copy.Copy, [terminal](std::string_view piece) {
            const std::string shown = terminal ? EscapedLines(std::string(piece)) : std::string(piece);
            std::fwrite(shown.data(), 1, shown.size(), stdout);
        });
    std::fflush(stdout);
}

static void InstallCommand()
{
    const CommandLine& line = *Given;
    // 1. Setup check: the answers given, or those of the last install.
    StartCommand();
    if (line.CleanMode != Choice::Unsaid) {
        TakeSetupAnswers(line);
    } else if (!ReadSetupFromConfigFile()) {
        StopProgramBecause(ConfigurationExitCode, "please configure setup first: give --bbs, --sysop and --clean or --no-clean (" +
                                                      ResolveName(State.ProgramDir + "ZORLACFG.CFG") + " holds no answers)");
    }
    State.SetupRecord.SetupDone = 1;

    // 2. LORD's folder, which must hold LORD.EXE.
    State.HostDir = LordFolder(line.Folder);
    NoteFolderTyped(State.HostDir);
    if (!FilePresent(State.HostDir + "LORD.EXE"))
        StopProgramBecause(NoInputExitCode, "LORD.EXE isn't in there: " + MissingName(State.HostDir + "LORD.EXE") + " is not found");
    NameFoldersOrStop();
    if (!DriveMapInForce() && LordIsDosProgram()) TellOnce(DriveMapHint);
    if (line.DryRun) BeginDryRun();
    CheckIo();

    // 3. Nothing to do where the add-on is listed and the configuration
    // holds these answers already: a second run changes no file.
    const Text listName = State.HostDir + "3rdparty.dat";
    const bool listThere = FilePresent(listName);
    State.EntryFound = listThere && FindModuleEntry();
    // An entry of another form (a host name where DOS names are due, or the
    // other way round) is left as it is, but said.
    std::string otherForm;
    if (State.EntryFound) {
        const Text listed = ListedEntryCommand();
        const Text wanted = State.DosProgramDir + "ZORLA.EXE *";
        if (!listed.empty() && UpperText(listed) != UpperText(wanted))
            otherForm = " (listed as \"" + listed + "\"; to list it as \"" + wanted + "\", uninstall, then install)";
    }
    if (State.EntryFound && ConfigFilesHoldSetup()) {
        ReportAboutFile(listName, "Zorla's Bistro is listed already, nothing to do" + otherForm);
        return;
    }

    // 4. Configuration, also when the add-on turns out to be listed.
    WriteConfigFile();
    if (State.EntryFound) {
        ReportAboutFile(listName, "Zorla's Bistro is listed already, nothing to do" + otherForm);
        return;
    }

    // 5. Missing list: made with its header line.
    if (!listThere) CreateModuleList();

    // 6. The entry.
    State.EntryCommand = State.DosProgramDir + "ZORLA.EXE *";
    State.EntryMenuText = "`5Zorla's Bistro`2";
    if (!FilePresent(listName))
        StopProgramBecause(NoInputExitCode, "the 3RDPARTY.DAT file could not be found: " + MissingName(listName) + " went");
    AppendModuleEntry(State.EntryCommand, State.EntryMenuText);

    // 7. The announcement, unless told otherwise: Enter answers Y.
    if (line.Announce != Choice::No) AnnounceOpening();
    if (line.DryRun) ShowDryRunDifferences();
}

static void UninstallCommand()
{
    const CommandLine& line = *Given;
    // 1. LORD's folder: given, or the one the last install saved.
    StartCommand();
    if (!line.Folder.empty()) {
        State.HostDir = LordFolder(line.Folder);
        NoteFolderTyped(State.HostDir);
    } else if (PresetHostDir() == 0) {
        StopProgramBecause(ConfigurationExitCode, "no LORD-FOLDER given, and " + ResolveName(State.ProgramDir + "ZORLACFG.CFG") +
                                                      " names none");
    }

    // 2. The list must be there, in a folder that may be worked on.
    const Text listName = State.HostDir + "3rdparty.dat";
    if (!FilePresent(listName))
        StopProgramBecause(NoInputExitCode, "3RDPARTY.DAT isn't in there: " + MissingName(listName) + " is not found");
    if (!FolderFitForWork(State.HostDir))
        StopProgramBecause(NoInputExitCode, "the owner of ZORLACFG.CFG may not change " + ResolveName(listName) +
                                                "; give LORD-FOLDER to work there");
    if (line.DryRun) BeginDryRun();
    CheckIo();

    // 3. Removal; not installed, the list is left as it is. The rewrite
    // looks for the entry as it reads the list, which is then read once; a
    // dry run, which would copy the list first, and a folder where the
    // rewrite could not be made, where that must not be said of a list
    // that is to be left alone, look first.
    const bool rewriteLooks = !line.DryRun && ChangeWouldBeAllowed(listName, false, ShownName(listName));
    IoResult();  // a rewrite that could not be made: the look goes first
    const bool listed = rewriteLooks ? RemoveModuleEntryIfListed() : ListMentionsTheProgram();
    if (!listed) {
        ReportAboutFile(listName, "Zorla's Bistro is not listed, nothing to do");
        return;
    }

    // 4. The closing announced unless told otherwise, and on request the
    // add-on's own files deleted.
    if (!rewriteLooks) RemoveModuleEntry();
    if (line.Announce != Choice::No) AnnounceClosing();
    if (line.DeleteFiles) DeleteAddOnFiles();
    if (line.DryRun) ShowDryRunDifferences();
}

static void DriveMapCommand() { DriveCommand(*Given); }

ProgramStop RunCommand(const CommandLine& line)
{
    Given = &line;
    // Everything starts from zero, as when the program is loaded; the screen
    // takes the steps' progress, and nobody sees it.
    UseHeadlessRuntime(true);
    StartFromZero();
    SayFileChanges(true);
    void (*command)() = line.What == Command::Install ? InstallCommand : line.What == Command::Drive ? DriveMapCommand : UninstallCommand;
    const ProgramStop stop = RunUntilStop(command);
    DiscardFile(State.WorkFile);
    EndFileAction();
    EndDryRun();
    SayFileChanges(false);
    UseHeadlessRuntime(false);
    Given = nullptr;
    return stop;
}

int RunCommandFromScript(const CommandLine& line)
{
    const std::string warning = UnsafeDeploymentWarning();
    StartHeadless();
    const ProgramStop stop = RunCommand(line);
    const int exitCode = FinishHeadless(stop);
    ReportStopReason(stop);
    if (!warning.empty()) WriteErrorLine(warning);
    return exitCode;
}
