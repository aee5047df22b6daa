// The drive map kept in ZORLACFG.DRV beside ZORLACFG.CFG.
#pragma once

// ZORLACFG.DRV beside ZORLACFG.CFG, the drive map that the drive command
// saves, into State.Drives (added to what is there); a file that holds a
// line that is no drive leaves State.Drives empty and says why in
// State.DriveMapProblem.
void ReadDriveMapFile();
// State.Drives written into ZORLACFG.DRV, a line "C:=/opt/bbs/" a drive; a
// map of no drive is no file.
void WriteDriveMapFile();
