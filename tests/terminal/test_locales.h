// Locales made for the tests with localedef, in a folder of their own that
// the program is pointed at with LOCPATH, so the machine's own locales do
// not matter.
#pragma once

#include <filesystem>
#include <string>

struct TestLocale {
    std::string Name;              // for LANG or LC_ALL, such as "en_US.ISO-8859-1"
    std::filesystem::path Folder;  // for LOCPATH
    std::string Missing;           // why it could not be made; empty when it was
};

// en_US in the character map `charmap` (a name in /usr/share/i18n/charmaps),
// made once per test program.
TestLocale MakeTestLocale(const std::string& charmap);
