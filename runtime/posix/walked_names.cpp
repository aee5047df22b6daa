// DOS names in the form the POSIX walk takes them: cut at a NUL, '\' a
// separator but in the program's own folder, where '\' is part of a name.
#include "runtime/posix/walked_names.h"

#include <algorithm>

static std::string LiteralFolder;

void NoteLiteralFolder(const std::string& folder) { LiteralFolder = folder; }

std::size_t LiteralPartOf(const std::string& name)
{
    return !LiteralFolder.empty() && name.compare(0, LiteralFolder.size(), LiteralFolder) == 0 ? LiteralFolder.size() : 0;
}

std::string NameAsWalked(const Text& name)
{
    std::string given = name.substr(0, name.find('\0'));
    std::replace(given.begin() + static_cast<std::ptrdiff_t>(LiteralPartOf(given)), given.end(), '\\', '/');
    return given;
}
