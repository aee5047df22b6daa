// Reading back LORD's folder from the configuration file, and writing the
// file with its copy for the add-on.
#include "installer/config_file.h"

#include "installer/program_state.h"
#include "runtime/failure.h"
#include "runtime/files.h"
#include "support/file_routines.h"

// No folder's name is this long: a longer line of the configuration is no
// preset, and is read past rather than held.
constexpr std::size_t LongestPresetLine = 64 * 1024;

int PresetHostDir()
{
    const Text name = State.ProgramDir + "ZORLACFG.CFG";
    if (!FilePresent(name)) return 0;
    OpenForReading(State.WorkFile, name);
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
    // The folder it names is worked on as whoever wrote the file could.
    if (folder.size() <= LongestPresetLine) NoteFolderNamedBy(folder, State.WorkFile);
    CloseFile(State.WorkFile);
    CheckIo();
    if (folder.size() > LongestPresetLine) return 0;
    State.HostDir = folder;
    return 1;
}

void WriteConfigFile()
{
    const Text name = State.ProgramDir + "ZORLACFG.CFG";
    OpenForWriting(State.WorkFile, name);
    CheckIo();
    WriteText(State.WorkFile, State.ProgramDir);
    WriteLineEnd(State.WorkFile);
    CheckIo();
    WriteText(State.WorkFile, State.HostDir);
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
    CopyFileBytes(name, State.HostDir + "ZORLA.CFG");
}
