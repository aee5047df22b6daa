// The three actions of the main menu; each returns to the menu when done.
#pragma once

void SetupDialog();
void InstallIntoHost();
void UninstallFromHost();
