// A LORD directory in a temporary folder, with the files a test needs, and
// the key scripts that drive the setup dialog and Install.
#pragma once

#include <string>

#include "scripted_run.h"

struct LordFolder {
    TempDir Folder;
    std::string Slash() const { return Folder.Slash(); }
    // The directory as the SysOp types it: upper-cased, as DOS would have it.
    std::string Typed() const;
    // The directory as the program keeps and writes it once found: as the
    // file system spells it.
    std::string Stored() const { return Slash(); }
    std::string Read(const std::string& name) const { return ReadFileBytes(Folder.Path / name); }
    void Write(const std::string& name, const std::string& bytes) const { WriteFileBytes(Folder.Path / name, bytes); }
    bool Has(const std::string& name) const;
    LordFolder();  // holds LORD.EXE
};

// Configure with these answers.
Keys ConfigureKeys(const std::string& bbsName = "the dragon's lair", const std::string& sysopName = "joe sysop",
                   char cleanModeKey = 'y');
// Install into `directory`, answering the announcement with `announceKey`;
// the <MORE> at the end is answered too. With a missing list, the
// explanation's <MORE> needs a key of its own: `listMissing`.
Keys InstallKeys(const std::string& directory, int announceKey = '\r', bool listMissing = false);

// Sample host files.
extern const char* const SampleList;   // a comment line and two entries
std::string BoardOfLines(int count);   // "line 1" CR LF ... "line N" CR LF
