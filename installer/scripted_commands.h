// The commands install and uninstall, run from a script: the steps of the
// menu's Install and Uninstall, with the answers taken from the command line
// instead of the keyboard, and no terminal.
#pragma once

#include "installer/command_line.h"
#include "runtime/failure.h"

// Runs the command of `line` from a program state all zero, headless; each
// file changed is said on standard output. Gives the stop.
ProgramStop RunCommand(const CommandLine& line);

// The command from the program's entry: signals heard, the command run, the
// reason of a failure told on standard error; gives the exit code.
int RunCommandFromScript(const CommandLine& line);
