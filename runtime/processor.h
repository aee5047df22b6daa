// What the processor the program runs on can do beyond its baseline, asked
// of it once, when first needed.
#pragma once

// AVX2 with the bit counts that came with it (POPCNT, BMI1, LZCNT), and a
// system that saves the wide registers.
bool ProcessorHasAvx2();
