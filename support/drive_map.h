// The drive map: which host folder each drive of the DOS emulator that runs
// LORD is, and the DOS names of host folders under it. Pure text: the
// folders' spellings and case twins are the file layer's to find.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct DriveMapping {
    char Letter = 0;     // 'A' to 'Z'
    std::string Folder;  // the host folder, as spelled on disk, ending in its separator
};

struct DriveMap {
    std::vector<DriveMapping> Drives;  // one a letter, in letter order
};

// 'C' for "C:", "c:" or "c"; 0 for anything else.
char DriveLetter(std::string_view given);
// Saves `folder` as drive `letter`, in place of what that letter was.
void SetDrive(DriveMap& map, char letter, const std::string& folder);
// False when the letter was not in the map.
bool RemoveDrive(DriveMap& map, char letter);
const DriveMapping* DriveOf(const DriveMap& map, char letter);

// The saved map: a line "C:=/opt/bbs/" a drive.
std::string DriveMapLine(const DriveMapping& drive);
// A line of the saved map; false when it is none.
bool ReadDriveMapLine(std::string_view line, DriveMapping& drive);

// Whether `name` is written as a DOS folder: a drive letter, a colon and a
// backslash (or slash), as a SysOp types C:\LORD\.
bool LooksLikeDosName(std::string_view name);

// A name worked out under the map, or why there is none.
struct DosNaming {
    std::string Name;
    std::string Refusal;      // empty when Name holds the answer
    std::string DriveFolder;  // DosNameOf: the folder of the drive that names it
};

// The DOS name of the host folder `folder` (as spelled on disk, ending in
// `separator`): the drive whose folder holds it most closely, then its
// components below that folder in upper case, each a DOS 8.3 name, joined
// and ended by backslashes, at most 64 characters in all. `ignoreCase`:
// the host compares names without regard to case.
DosNaming DosNameOf(const DriveMap& map, const std::string& folder, char separator, bool ignoreCase);
// The host folder that the DOS folder name `name` stands for: its drive's
// folder, then its components joined by `separator`, ending in it.
DosNaming HostFolderOf(const DriveMap& map, std::string_view name, char separator);
