// The three actions of the main menu; each returns to the menu when done.
#pragma once

void SetupDialog();
void InstallIntoHost();
void UninstallFromHost();

// The auto-deletion's work, without its question: each of the add-on's
// seven files deleted where present, with its "Deleting" line.
void DeleteAddOnFiles();
