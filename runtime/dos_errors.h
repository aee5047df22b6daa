// The one table that maps POSIX errors onto the DOS error codes the program
// reports.
#pragma once

enum class IoDirection { Reading, Writing };

// `parentMissing`: a directory on the way to the file does not exist, which
// DOS reports as "path not found" rather than "file not found".
int DosErrorFor(int posixError, IoDirection direction, bool parentMissing = false);

// Leaves the DOS code for errno pending.
void SetIoErrorFromErrno(IoDirection direction, bool parentMissing = false);
