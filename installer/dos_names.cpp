// The drive map in force and the DOS names of the program's two folders.
#include "installer/dos_names.h"

#include <algorithm>

#include "installer/program_state.h"
#include "runtime/dry_run.h"
#include "runtime/failure.h"
#include "runtime/files.h"
#include "runtime/host.h"
#include "runtime/textfile.h"
#include "support/drive_map.h"
#include "support/file_routines.h"

const char DriveMapHint[] = "LORD.EXE is a DOS program: give DOS names with zorlacfg.exe drive C: FOLDER";

// No folder's name is this long: a longer line of the map is no drive.
constexpr std::size_t LongestMapLine = 64 * 1024;

static void ReadSavedDriveMap()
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
        const Text line = ReadLine(file, LongestMapLine + 1);
        CheckIo();
        DriveMapping drive;
        if (line.empty()) continue;
        if (line.size() > LongestMapLine || !ReadDriveMapLine(line, drive)) {
            State.DriveMapProblem = ResolveName(name) + " cannot be read: line " + std::to_string(number) + " is no drive";
            State.Drives = DriveMap{};
            break;
        }
        SetDrive(State.Drives, drive.Letter, drive.Folder);
    }
    CloseFile(file);
    CheckIo();
}

void TakeDriveMap(const DriveMap& overrides)
{
    State.Drives = DriveMap{};
    State.DriveMapProblem.clear();
    ReadSavedDriveMap();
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
    return !HostNamesIgnoreCase() || DriveOf(State.Drives, DriveLetter(given.substr(0, 2))) != nullptr;
}

Text HostFolderOfDosName(const Text& given, std::string& refusal)
{
    const DosNaming naming = HostFolderOf(State.Drives, given, FolderSeparator());
    refusal = naming.Refusal;
    return naming.Name;
}

static unsigned Little16(const unsigned char* bytes) { return bytes[0] | (bytes[1] << 8); }

bool LordIsDosProgram()
{
    const Text name = State.HostDir + "LORD.EXE";
    if (!FilePresent(name)) return false;
    ByteFile file;
    OpenBytesForReading(file, name);
    if (IoResult() != 0) return false;
    // The header, then the four bytes where a newer header would stand.
    unsigned char header[64] = {};
    std::size_t got = ReadBytes(file, reinterpret_cast<char*>(header), sizeof header);
    bool dos = got == sizeof header && header[0] == 'M' && header[1] == 'Z';
    if (dos) {
        const unsigned long offset = Little16(header + 60) | (static_cast<unsigned long>(Little16(header + 62)) << 16);
        // Only a program whose relocations start at 40h or later has room for the pointer.
        if (Little16(header + 24) >= 0x40 && offset >= sizeof header && offset < 16UL * 1024 * 1024) {
            unsigned char skipped[512];
            unsigned long at = sizeof header;
            while (at < offset) {
                const std::size_t step = std::min<unsigned long>(sizeof skipped, offset - at);
                const std::size_t count = ReadBytes(file, reinterpret_cast<char*>(skipped), step);
                if (count == 0) break;
                at += count;
            }
            unsigned char signature[2] = {};
            if (at == offset && ReadBytes(file, reinterpret_cast<char*>(signature), 2) == 2) {
                const bool newer = (signature[0] == 'P' && signature[1] == 'E') || (signature[0] == 'N' && signature[1] == 'E') ||
                                   (signature[0] == 'L' && (signature[1] == 'E' || signature[1] == 'X'));
                dos = !newer;
            }
        }
    }
    CloseBytes(file);
    IoResult();
    return dos;
}
