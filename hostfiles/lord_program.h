// LORD's own program file, LORD.EXE: what kind of program it is.
#pragma once

// Whether LORD.EXE in HostDir is a DOS program: an MZ file whose header
// points to no PE, NE, LE or LX header. False when it is not there.
bool LordIsDosProgram();
