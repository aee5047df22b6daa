// Reading back the first line of the configuration file, and writing the
// file with its copy for the add-on.
#include "installer/config_file.h"

#include "installer/program_state.h"
#include "runtime/failure.h"
#include "support/file_routines.h"

int PresetHostDir()
{
    const Text name = State.ProgramDir + "ZORLACFG.CFG";
    if (!FilePresent(name)) return 0;
    OpenForReading(State.WorkFile, name);
    CheckIo();
    // Line 1 holds the program's directory as it was when the file was
    // written, whole however long: it names a folder.
    State.HostDir = ReadWholeLine(State.WorkFile);
    CheckIo();
    CloseFile(State.WorkFile);
    CheckIo();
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
