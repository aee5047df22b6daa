// Reading back LORD's folder from the configuration file, and writing the
// file with its copy for the add-on.
#include "installer/config_file.h"

#include "installer/dos_names.h"
#include "installer/program_state.h"
#include "runtime/dry_run.h"
#include "runtime/failure.h"
#include "runtime/files.h"
#include "support/file_changes.h"
#include "support/file_routines.h"

// No folder's name is this long: a longer line of the configuration is no
// preset, and is read past rather than held.
constexpr std::size_t LongestPresetLine = 64 * 1024;

static bool HoldsControlByte(const Text& line)
{
    for (const char c : line)
        if (static_cast<unsigned char>(c) < 32 || c == 127) return true;
    return false;
}

int PresetHostDir()
{
    const Text name = State.ProgramDir + "ZORLACFG.CFG";
    if (!FilePresent(name)) return 0;
    OpenForReading(State.WorkFile, FileToRead(name));
    CheckIo();
    // Line 2 holds LORD's folder as it was when the file was written; a file
    // of one line holds it on line 1. Whole: it names a folder. One character
    // past the longest tells a line that names none.
    Text folder = ReadLine(State.WorkFile, LongestPresetLine + 1);
    CheckIo();
    const bool oneLine = AtEndOfFile(State.WorkFile);
    CheckIo();
    if (!oneLine) {
        folder = ReadLine(State.WorkFile, LongestPresetLine + 1);
        CheckIo();
    }
    // A DOS name, written under the drive map, is its host folder again;
    // one on a drive the map does not hold names no folder here. A line
    // with a NUL or another control byte names no folder either: DOS would
    // take the name only up to its NUL, which then names another file than
    // the line as the program holds it.
    bool named = folder.size() <= LongestPresetLine && !HoldsControlByte(folder);
    const bool dosName = named && TakenAsDosName(folder);
    if (dosName) {
        std::string refusal;
        folder = HostFolderOfDosName(folder, refusal);
        named = refusal.empty();
    }
    // The folder it names is worked on as whoever wrote the file could.
    if (named) NoteFolderNamedBy(folder, State.WorkFile);
    // A DOS name is upper case: the host folder is kept as the file system
    // spells it, as Install keeps it.
    if (named && dosName) {
        const std::string spelled = FolderAsSpelled(folder);
        IoResult();  // a folder that is not there stands as the file named it
        if (!spelled.empty() && spelled != folder) {
            folder = spelled;
            NoteFolderNamedBy(folder, State.WorkFile);
        }
    }
    CloseFile(State.WorkFile);
    CheckIo();
    if (!named) return 0;
    State.HostDir = folder;
    return 1;
}

void WriteConfigFile()
{
    const Text name = State.ProgramDir + "ZORLACFG.CFG";
    OpenForWriting(State.WorkFile, FileToChange(name));
    CheckIo();
    // The add-on reads its two folders as DOS names them.
    WriteText(State.WorkFile, State.DosProgramDir);
    WriteLineEnd(State.WorkFile);
    CheckIo();
    WriteText(State.WorkFile, State.DosHostDir);
    WriteLineEnd(State.WorkFile);
    CheckIo();
    WriteText(State.WorkFile, State.SetupRecord.BbsName);
    WriteLineEnd(State.WorkFile);
    CheckIo();
    WriteText(State.WorkFile, State.SetupRecord.SysopName);
    WriteLineEnd(State.WorkFile);
    CheckIo();
    WriteText(State.WorkFile, State.SetupRecord.CleanMode);  // the file ends with the value
    CheckIo();
    CloseFile(State.WorkFile);
    CheckIo();
    ReportFileChange(name, FileChange::Written);
    CopyFileBytes(name, State.HostDir + "ZORLA.CFG");
    ReportFileChange(State.HostDir + "ZORLA.CFG", FileChange::Written);
}

bool ReadSetupFromConfigFile()
{
    const Text name = State.ProgramDir + "ZORLACFG.CFG";
    if (!FilePresent(name)) return false;
    TextFile file;
    OpenForReading(file, FileToRead(name));
    CheckIo();
    ReadLine(file, 0);  // the program's folder and LORD's, as they were
    ReadLine(file, 0);
    const Text bbsName = ReadLine(file, NameLength);
    const Text sysopName = ReadLine(file, NameLength);
    const bool complete = !AtEndOfFile(file);
    const Text cleanMode = ReadLine(file, CleanModeLength + 1);
    CheckIo();
    CloseFile(file);
    CheckIo();
    if (!complete || (cleanMode != "ON" && cleanMode != "OFF")) return false;
    State.SetupRecord.BbsName = bbsName;
    State.SetupRecord.SysopName = sysopName;
    State.SetupRecord.CleanMode = cleanMode;
    return true;
}

// Whether the file holds exactly `bytes`; read no further than one byte past them.
static bool FileHolds(const Text& name, const std::string& bytes)
{
    if (!FilePresent(name)) return false;
    ByteFile file;
    OpenBytesForReading(file, FileToRead(name));
    CheckIo();
    std::string held;
    char buffer[512];
    while (held.size() <= bytes.size()) {
        const std::size_t count = ReadBytes(file, buffer, sizeof buffer);
        CheckIo();
        if (count == 0) break;
        held.append(buffer, count);
    }
    CloseBytes(file);
    CheckIo();
    return held == bytes;
}

bool ConfigFilesHoldSetup()
{
    const SetupRecordData& setup = State.SetupRecord;
    const std::string bytes = State.DosProgramDir + "\r\n" + State.DosHostDir + "\r\n" + setup.BbsName + "\r\n" +
                              setup.SysopName + "\r\n" + setup.CleanMode;
    return FileHolds(State.ProgramDir + "ZORLACFG.CFG", bytes) && FileHolds(State.HostDir + "ZORLA.CFG", bytes);
}
