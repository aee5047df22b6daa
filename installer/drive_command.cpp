// The drive map kept in ZORLACFG.DRV beside the configuration: a line
// "C:=/opt/bbs/" a drive, written as the configuration is, and read by
// every run that writes names DOS programs read.
#include "installer/drive_command.h"

#include <cstdio>
#include <cstdlib>

#include "installer/drive_map_file.h"
#include "installer/dos_names.h"
#include "installer/program_state.h"
#include "runtime/dry_run.h"
#include "runtime/error_text.h"
#include "runtime/failure.h"
#include "runtime/files.h"
#include "runtime/host.h"
#include "runtime/textfile.h"
#include "support/emulator_drives.h"
#include "support/file_changes.h"
#include "support/file_routines.h"
#include "support/program_directory.h"

// An emulator's configuration is a page of text: anything much larger is
// no configuration, and is not read whole.
constexpr std::size_t LargestConfiguration = 1024 * 1024;

static void Say(const std::string& line)
{
    // A folder's name may hold anything; standard output may be a terminal.
    const std::string shown = EscapeControls(line) + "\n";
    std::fputs(shown.c_str(), stdout);
    std::fflush(stdout);
}

static std::string Drive(char letter) { return std::string(1, letter) + ":"; }

// A drive's folder as given: it must be there, and is kept as spelled.
static std::string DriveFolder(const std::string& given)
{
    std::string folder = AbsoluteFolder(given);
    CheckIo();
    if (folder.back() != '/' && folder.back() != '\\') folder += FolderSeparator();
    const std::string spelled = FolderAsSpelled(folder);
    if (spelled.empty()) {
        IoResult();
        StopProgramBecause(NoInputExitCode, "the folder " + folder + " is not there");
    }
    // Each drive is one line of the saved map.
    if (spelled.find_first_of("\r\n") != std::string::npos)
        StopProgramBecause(DataExitCode, "the folder " + spelled + " has a line end in its name");
    return spelled;
}

DriveMap DrivesGiven(const CommandLine& line)
{
    DriveMap given;
    for (const std::string& drive : line.Drives) {
        const std::size_t equals = drive.find('=');
        SetDrive(given, DriveLetter(drive.substr(0, equals)), DriveFolder(drive.substr(equals + 1)));
    }
    return given;
}

static Text MapFileName() { return State.ProgramDir + "ZORLACFG.DRV"; }

// The file's bytes, read through the file layer as every file is.
static std::string ReadConfiguration(const std::string& given)
{
    if (!FilePresent(given)) StopProgramBecause(NoInputExitCode, given + " is not there, or cannot be read");
    ByteFile file;
    OpenBytesForReading(file, given);
    CheckIo();
    std::string text;
    char buffer[16 * 1024];
    for (;;) {
        const std::size_t count = ReadBytes(file, buffer, sizeof buffer);
        CheckIo();
        if (count == 0) break;
        text.append(buffer, count);
        if (text.size() > LargestConfiguration)
            StopProgramBecause(DataExitCode, given + " is no emulator's configuration: it is larger than 1 MB");
    }
    CloseBytes(file);
    CheckIo();
    return text;
}

static void TakeDrivesFrom(const std::string& given)
{
    const char* home = std::getenv("HOME");
    const EmulatorDrives found = ReadEmulatorDrives(ReadConfiguration(given), home != nullptr ? home : "");
    if (!found.Recognised)
        StopProgramBecause(DataExitCode, given + " is neither a DOSBox configuration (no [autoexec] section) nor a batch file with lredir lines");
    for (const PassedOverLine& passed : found.PassedOver)
        Say(given + ":" + std::to_string(passed.LineNumber) + ": passed over, " + passed.Reason + ": " + passed.Line);
    int taken = 0;
    for (const EmulatorDrive& drive : found.Drives) {
        std::string folder = AbsoluteFolder(drive.Folder);
        CheckIo();
        if (folder.back() != '/' && folder.back() != '\\') folder += FolderSeparator();
        const std::string spelled = FolderAsSpelled(folder);
        if (spelled.empty() || spelled.find_first_of("\r\n") != std::string::npos) {
            IoResult();
            Say(given + ":" + std::to_string(drive.LineNumber) + ": passed over, the folder " + folder + " is not there");
            continue;
        }
        SetDrive(State.Drives, drive.Letter, spelled);
        Say(given + ":" + std::to_string(drive.LineNumber) + ": " + Drive(drive.Letter) + " " + spelled);
        ++taken;
    }
    if (taken == 0) StopProgramBecause(DataExitCode, given + " mounts no host folder as a drive; nothing was saved");
}

void DriveCommand(const CommandLine& line)
{
    State.ProgramDir = ProgramDirectory();
    CheckIo();
    BeginFileAction();
    TakeDriveMap();
    // A map that cannot be read is neither shown nor written over.
    if (!State.DriveMapProblem.empty()) StopProgramBecause(DataExitCode, State.DriveMapProblem);

    if (!line.DrivesFrom.empty()) {
        TakeDrivesFrom(line.DrivesFrom);
        WriteDriveMapFile();
        return;
    }
    if (line.DriveGiven.empty()) {
        for (const DriveMapping& drive : State.Drives.Drives) Say(Drive(drive.Letter) + " " + drive.Folder);
        return;
    }
    const char letter = DriveLetter(line.DriveGiven);
    if (line.RemoveDrive) {
        if (!RemoveDrive(State.Drives, letter)) {
            ReportAboutFile(MapFileName(), Drive(letter) + " is not in the drive map, nothing to do");
            return;
        }
        WriteDriveMapFile();
        return;
    }
    const std::string folder = DriveFolder(line.DriveFolder);
    const DriveMapping* saved = DriveOf(State.Drives, letter);
    if (saved != nullptr && saved->Folder == folder) {
        ReportAboutFile(MapFileName(), Drive(letter) + " is " + folder + " already, nothing to do");
        return;
    }
    SetDrive(State.Drives, letter, folder);
    WriteDriveMapFile();
}
