// ZORLACFG.DRV, the drive map, read and written as the configuration is: a
// line "C:=/opt/bbs/" a drive.
#include "installer/drive_map_file.h"

#include <string>

#include "installer/program_state.h"
#include "runtime/dry_run.h"
#include "runtime/failure.h"
#include "runtime/files.h"
#include "runtime/textfile.h"
#include "support/drive_map.h"
#include "support/file_changes.h"
#include "support/file_routines.h"

// No folder's name is this long: a longer line of the map is no drive.
constexpr std::size_t LongestMapLine = 64 * 1024;

// Stops at the first bad line. DriveMapInForce then still answers true because of DriveMapProblem,
// so NameFoldersForDos refuses instead of falling back to the host's names.
void ReadDriveMapFile()
{
    const Text name = State.ProgramDir + "ZORLACFG.DRV";
    if (!FilePresent(name)) return;
    TextFile file;
    OpenForReading(file, FileToRead(name));
    CheckIo();
    for (int number = 1;; ++number) {
        const bool ended = AtEndOfFile(file);
        CheckIo();
        if (ended) break;
        // One character past the longest, so that a line too long is told from one that just fits.
        const Text line = ReadLine(file, LongestMapLine + 1);
        CheckIo();
        DriveMapping drive;
        if (line.empty()) continue;
        if (line.size() > LongestMapLine || !ReadDriveMapLine(line, drive)) {
            State.DriveMapProblem = ResolveName(name) + " cannot be read: line " + std::to_string(number) + " is no drive";
            State.Drives = DriveMap{};
            // Leaves the loop, not the function: the file is still to be closed.
            break;
        }
        SetDrive(State.Drives, drive.Letter, drive.Folder);
    }
    CloseFile(file);
    CheckIo();
}

// Writes the whole map anew, so State.Drives must already hold the saved drives, as DriveCommand
// sees to with TakeDriveMap. Overrides taken in there would be saved as well.
void WriteDriveMapFile()
{
    const Text name = State.ProgramDir + "ZORLACFG.DRV";
    if (State.Drives.Drives.empty()) {
        if (!FilePresent(name)) return;
        EraseFile(FileToChange(name));
        CheckIo();
        ReportFileChange(name, FileChange::Deleted);
        return;
    }
    OpenForWriting(State.WorkFile, FileToChange(name));
    CheckIo();
    for (const DriveMapping& drive : State.Drives.Drives) {
        WriteText(State.WorkFile, DriveMapLine(drive));
        WriteLineEnd(State.WorkFile);
        CheckIo();
    }
    CloseFile(State.WorkFile);
    CheckIo();
    ReportFileChange(name, FileChange::Written);
}
