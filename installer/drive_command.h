// The drive command: the saved drive map listed, a drive saved or taken
// out, or the drives taken from a DOS emulator's own configuration; and
// the drives that install and uninstall are given for one run.
#pragma once

#include "installer/command_line.h"
#include "support/drive_map.h"

// The command's work, from a program state that knows nothing yet.
void DriveCommand(const CommandLine& line);

// The --drive C:=FOLDER of the command line, each folder as the file system
// spells it; a folder that is not there stops the command.
DriveMap DrivesGiven(const CommandLine& line);
