// Locales made for the tests with localedef, once per test program, in a
// temporary folder that lives as long as the program.
#include "test_locales.h"

#include <cstdlib>
#include <map>

#include "scripted_run.h"

TestLocale MakeTestLocale(const std::string& charmap)
{
    static TempDir folder;
    static std::map<std::string, TestLocale> made;
    if (const auto found = made.find(charmap); found != made.end()) return found->second;

    TestLocale locale{"en_US." + charmap, folder.Path, ""};
    const std::filesystem::path charmaps = "/usr/share/i18n/charmaps";
    if (!std::filesystem::exists(charmaps / (charmap + ".gz")) && !std::filesystem::exists(charmaps / charmap)) {
        locale.Missing = "the character map " + charmap + " is not in " + charmaps.string() + " (Debian: locales)";
    } else if (std::system("command -v localedef >/dev/null 2>&1") != 0) {
        locale.Missing = "localedef is not installed (Debian: libc-bin)";
    } else {
        // Warnings about the character map give a non-zero status although
        // the locale is made: whether it is there is what counts.
        const std::string command = "localedef -f " + charmap + " -i en_US '" + (folder.Path / locale.Name).string() +
                                    "' >/dev/null 2>&1";
        [[maybe_unused]] const int status = std::system(command.c_str());
        if (!std::filesystem::exists(folder.Path / locale.Name / "LC_CTYPE"))
            locale.Missing = "localedef could not make " + locale.Name;
    }
    made[charmap] = locale;
    return locale;
}
