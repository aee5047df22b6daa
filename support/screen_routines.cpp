// Saving and restoring the whole screen, and the cursor shapes.
#include "support/screen_routines.h"

#include "runtime/console.h"

SavedScreenData SavedScreen;

void InitSupport() { SavedScreen = SavedScreenData{}; }

void SaveScreen()
{
    SavedScreen.Cells = CellsInOrder(Screen);
    SavedScreen.Column = CursorColumn();
    SavedScreen.Row = CursorRow();
}

void RestoreScreen()
{
    SetCellsInOrder(Screen, SavedScreen.Cells);
    MoveCursor(SavedScreen.Column, SavedScreen.Row);
}

void HideCursor() { SetCursorShape(CursorShape::Hidden); }
void NormalCursor() { SetCursorShape(CursorShape::Underline); }
void BlockCursor() { SetCursorShape(CursorShape::Block); }
