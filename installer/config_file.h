// ZORLACFG.CFG in the program's directory and its copy ZORLA.CFG in LORD's.
#pragma once

// 1 when ZORLACFG.CFG was there and its first line became HostDir, else 0.
int PresetHostDir();
// Writes ZORLACFG.CFG from the program state (its folders as DOS names them:
// NameFoldersForDos has run), then copies it to HostDir as
// ZORLA.CFG.
void WriteConfigFile();

// Lines 3 to 5 of ZORLACFG.CFG, the answers of the last Configure, into
// SetupRecord: false, and nothing set, when the file is not there or holds
// no clean mode ("ON" or "OFF") on its line 5.
bool ReadSetupFromConfigFile();
// Whether ZORLACFG.CFG and its copy in HostDir both hold, byte for byte,
// what WriteConfigFile would write now.
bool ConfigFilesHoldSetup();
