// The one instance of the program state.
#include "installer/program_state.h"

ProgramState State;

void ResetProgramState()
{
    State.ProgramDir.clear();
    State.ListLine.clear();
    State.HostDir.clear();
    State.EntryCommand.clear();
    State.EntryMenuText.clear();
    State.EntryNumber = 0;
    State.LastKey = '\0';
    DiscardFile(State.WorkFile);
    State.SetupRecord = SetupRecordData{};
    State.EntryFound = false;
    State.Drives = DriveMap{};
    State.DriveMapProblem.clear();
    State.DosProgramDir.clear();
    State.DosHostDir.clear();
}
