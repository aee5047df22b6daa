// The saved screen and the three cursor shapes.
#pragma once

#include <array>
#include <cstdint>

#include "runtime/screen.h"

struct SavedScreenData {
    std::array<std::uint8_t, ScreenBytes> Cells{};
    int Column = 1;
    int Row = 1;
};

extern SavedScreenData SavedScreen;

void InitSupport();
void SaveScreen();     // characters, colours and the cursor position
void RestoreScreen();  // puts them back; the cursor shape and colours stay

void HideCursor();
void NormalCursor();  // underline
void BlockCursor();
