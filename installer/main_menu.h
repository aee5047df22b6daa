// The main menu, and the whole run from start-up to shut-down.
#pragma once

#include "runtime/failure.h"

// Shows the menu and runs one action per key until Q is typed.
void MainMenu();

// Start-up, the menu, shut-down: the program from its first line to its
// stop, whichever way it ends. `onceStarted`, if given, is called when
// start-up has found the program's folder: after the first frame, before
// anything can change a file.
ProgramStop RunProgram(void (*onceStarted)() = nullptr);
// Everything from zero, as when the program is loaded: the failure state,
// the keyboard, the screen, the program state and the modules' own.
void StartFromZero();
