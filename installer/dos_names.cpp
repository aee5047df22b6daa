// The drive map in force and the DOS names of the program's two folders.
#include "installer/dos_names.h"

#include <algorithm>

#include "installer/drive_map_file.h"
#include "installer/program_state.h"
#include "runtime/dry_run.h"
#include "runtime/failure.h"
#include "runtime/files.h"
#include "runtime/host.h"
#include "runtime/textfile.h"
#include "support/drive_map.h"
#include "support/file_routines.h"

const char DriveMapHint[] = "LORD.EXE is a DOS program: give DOS names with zorlacfg.exe drive C: FOLDER";

void TakeDriveMap(const DriveMap& overrides)
{
    State.Drives = DriveMap{};
    State.DriveMapProblem.clear();
    ReadDriveMapFile();
    for (const DriveMapping& drive : overrides.Drives) SetDrive(State.Drives, drive.Letter, drive.Folder);
}

bool DriveMapInForce() { return !State.Drives.Drives.empty() || !State.DriveMapProblem.empty(); }

// The DOS name of one host folder, or why there is none.
static std::string NameForDos(const Text& folder, Text& dosName)
{
    const std::string spelled = FolderAsSpelled(folder);
    if (spelled.empty()) {
        IoResult();  // said in the refusal
        return "the folder " + folder + " cannot be found";
    }
    const DosNaming naming = DosNameOf(State.Drives, spelled, FolderSeparator(), HostNamesIgnoreCase());
    if (!naming.Refusal.empty()) return naming.Refusal;
    // The emulator shows one of two names that differ only in case under
    // a name it makes up, which no file can be written with.
    const std::string twin = CaseTwinOnTheWay(naming.DriveFolder, spelled);
    if (!twin.empty()) return "DOS cannot tell apart " + twin;
    dosName = naming.Name;
    return std::string();
}

std::string NameFoldersForDos()
{
    State.DosProgramDir = State.ProgramDir;
    State.DosHostDir = State.HostDir;
    if (!DriveMapInForce()) return std::string();
    if (!State.DriveMapProblem.empty()) return State.DriveMapProblem;
    Text program, host;
    std::string refusal = NameForDos(State.ProgramDir, program);
    if (refusal.empty()) refusal = NameForDos(State.HostDir, host);
    if (!refusal.empty()) return refusal;
    State.DosProgramDir = program;
    State.DosHostDir = host;
    return std::string();
}

bool TakenAsDosName(const Text& given)
{
    if (!LooksLikeDosName(given)) return false;
    if (!HostNamesIgnoreCase()) return true;
    // On Windows, C:\LORD\ is a folder of the host's own as well: it is the
    // emulator's only where its drive is mapped and the host has no such folder.
    if (DriveOf(State.Drives, DriveLetter(given.substr(0, 2))) == nullptr) return false;
    const bool hostFolder = !FolderAsSpelled(given).empty();
    IoResult();
    return !hostFolder;
}

Text HostFolderOfDosName(const Text& given, std::string& refusal)
{
    const DosNaming naming = HostFolderOf(State.Drives, given, FolderSeparator());
    refusal = naming.Refusal;
    return naming.Name;
}
