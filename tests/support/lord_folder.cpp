// The fixture LORD directory and the key scripts of the common actions.
#include "lord_folder.h"

#include <filesystem>

#include "support/text_routines.h"

LordFolder::LordFolder() { Write("LORD.EXE", "MZ not really a program"); }

std::string LordFolder::Typed() const { return UpperText(Slash()); }

bool LordFolder::Has(const std::string& name) const { return std::filesystem::exists(Folder.Path / name); }

Keys ConfigureKeys(const std::string& bbsName, const std::string& sysopName, char cleanModeKey)
{
    Keys keys("c");
    keys.Type(bbsName).Enter().Type(sysopName).Enter().Code(static_cast<unsigned char>(cleanModeKey));
    return keys;
}

Keys InstallKeys(const std::string& directory, int announceKey, bool listMissing)
{
    Keys keys("i");
    keys.Type(directory).Enter();
    if (listMissing) keys.Type(" ");
    keys.Code(announceKey).Type(" ");
    return keys;
}

const char* const SampleList =
    ";LORD 3rd party list\r\n"
    "C:\\LORD\\IGM\\BARAK.EXE\r\n"
    "`2Barak's House\r\n"
    "C:\\LORD\\IGM\\FLAG.EXE *\r\n"
    "`0Capture the flag\r\n";

std::string BoardOfLines(int count)
{
    std::string board;
    for (int i = 1; i <= count; ++i) board += "line " + std::to_string(i) + "\r\n";
    return board;
}
