// The names that LORD and the add-on, DOS programs run in an emulator, read
// for the add-on's folder and LORD's: the drive map in force, the DOS names
// it gives, and DOS names typed by the SysOp taken back to host folders.
#pragma once

#include <string>
#include <vector>

#include "runtime/text.h"
#include "support/drive_map.h"

// The saved drive map (ZORLACFG.DRV in ProgramDir), with `overrides` (the
// command line's drives) over it, into State.Drives; why it could not be
// read into State.DriveMapProblem.
void TakeDriveMap(const DriveMap& overrides = DriveMap{});
// Whether the files DOS programs read get DOS names: a map is saved or
// given (also one that could not be read, which then refuses every name).
bool DriveMapInForce();

// DosProgramDir and DosHostDir from ProgramDir and HostDir; gives why DOS
// cannot name one of them, empty when it can. Without a map they are the
// folders themselves.
std::string NameFoldersForDos();

// Whether a folder typed or given is a DOS name to be taken through the
// map: C:\LORD\ (on Windows, where that may be a folder of the host's own,
// only when its drive is in the map and the host has no such folder).
bool TakenAsDosName(const Text& given);
// The host folder that a DOS name stands for; empty, with `refusal` telling
// why, when its drive is not in the map.
Text HostFolderOfDosName(const Text& given, std::string& refusal);

// The note for a SysOp whose LORD is a DOS program and who has no map.
extern const char DriveMapHint[];
