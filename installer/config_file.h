// ZORLACFG.CFG in the program's directory and its copy ZORLA.CFG in LORD's.
#pragma once

// 1 when ZORLACFG.CFG was there and its first line became HostDir, else 0.
int PresetHostDir();
// Writes ZORLACFG.CFG from the program state, then copies it to HostDir as
// ZORLA.CFG.
void WriteConfigFile();
