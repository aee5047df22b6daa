// The drives a DOS emulator's own configuration sets up: the mount lines of
// a DOSBox configuration's [autoexec] section, or the lredir lines of a
// dosemu2 batch file. Pure text: the caller reads the file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct EmulatorDrive {
    char Letter = 0;      // 'A' to 'Z'
    std::string Folder;   // the host folder as the line gives it: quotes taken off, ~ expanded
    int LineNumber = 0;   // 1-based
};

// A mount or lredir line that gives no drive, and why.
struct PassedOverLine {
    int LineNumber = 0;
    std::string Line;     // as it stands, without its line end; at most its first 4096 characters
    std::string Reason;   // short, lower case: "a CD-ROM drive", "unmounts C:", "uses a variable"
};

struct EmulatorDrives {
    std::vector<EmulatorDrive> Drives;  // in the order taken; a letter in use is not taken again
    std::vector<PassedOverLine> PassedOver;
    bool Recognised = false;            // a DOSBox configuration ([autoexec] found) or a batch file with lredir lines
};

// The drives of `configuration`, the text of a dosbox.conf or of a dosemu2
// AUTOEXEC.BAT (LF or CR LF line ends; a DOS end-of-file mark ends it).
// With an [autoexec] section only its mount and imgmount lines count;
// without one only lredir and lredir2 lines do. A leading ~ in a DOSBox
// folder stands for `home`, as DOSBox on Linux takes it.
EmulatorDrives ReadEmulatorDrives(std::string_view configuration, const std::string& home);
