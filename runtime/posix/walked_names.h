// Internal to the POSIX file layer: a DOS name in the one form that both the
// walk (path_walk.cpp) and the decision of whom to act as
// (whom_to_act_as.cpp) take it in, and the program's own folder, whose
// names are taken as spelled.
#pragma once

#include <cstddef>
#include <string>

#include "runtime/text.h"

// The program's own folder, as the system names it: names below it are
// walked as spelled.
void NoteLiteralFolder(const std::string& folder);
// How much of `name` is that folder, taken as spelled: its length when the
// name starts with it, else 0.
std::size_t LiteralPartOf(const std::string& name);
// A DOS name as the walk takes it: up to its first NUL, as DOS takes a
// zero-terminated string, '\' and '/' both separating (but in the program's
// own folder, taken as spelled). Whom a folder is worked for is decided on
// this same form, so that the decision and the walk never see two names.
std::string NameAsWalked(const Text& name);
