// The program-wide variables that the actions share, alive for the whole run.
#pragma once

#include <cstdint>

#include "runtime/text.h"
#include "runtime/textfile.h"
#include "support/drive_map.h"

struct SetupRecordData {
    Text BbsName;            // at most 30 characters
    Text SysopName;          // at most 30 characters
    Text CleanMode;          // "ON" or "OFF" once the setup dialog has run
    std::uint8_t SetupDone = 0;
};

struct ProgramState {
    Text ProgramDir;         // ends in a separator; set once at start-up
    std::string ListLine;    // the module list line just read: its first 255 characters, or a piece of a long one
    Text HostDir;            // LORD's directory; file names are appended directly
    Text EntryCommand;
    Text EntryMenuText;
    std::int16_t EntryNumber = 0;
    char LastKey = '\0';
    TextFile WorkFile;
    SetupRecordData SetupRecord;
    bool EntryFound = false;
    // The DOS emulator's drives, as saved beside the configuration with a
    // command line's drives over them; why the saved map could not be
    // read, when it could not.
    DriveMap Drives;
    std::string DriveMapProblem;
    // The names that DOS programs read for ProgramDir and HostDir: their DOS
    // names under the drive map, without one the folders themselves.
    Text DosProgramDir;
    Text DosHostDir;
};

extern ProgramState State;

// All of it zero, as at the start of the program; the work file is closed
// without writing anything.
void ResetProgramState();

constexpr std::size_t NameLength = 30;
constexpr std::size_t CleanModeLength = 3;
