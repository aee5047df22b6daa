// Internal to the list's passes (list_window.cpp): the rule for plain lines
// applied to a window 64 bytes at a time, byte by byte or 16 or 32 bytes to
// a comparison, and what the passes share of the vector instructions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hostfiles/list_window.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#define ZORLA_AVX2 1
#define ZORLA_AVX2_TARGET __attribute__((target("avx2,popcnt,bmi,lzcnt")))
#endif

// Set bits, without the processor's own count, which not every x86-64 has.
std::size_t BitCount(std::uint64_t bits);

// Block `block` of the window of `size` bytes, one whose bytes on one side
// are not in the window (the first and the last): false, with Plain set,
// once the plain lines end in it. `lineStart` is where the line that the
// block goes on with started.
bool TakeEdgeBlock(const unsigned char* bytes, std::size_t size, std::size_t block, PlainFor use, ListWindow& lines,
                   std::size_t& lineStart, PassWidth width);
// Blocks [first, last), the bytes on either side of them readable, `width`
// bytes to a comparison: false, with Plain set, once the plain lines end in
// one.
bool TakeBlocks(const unsigned char* bytes, std::size_t first, std::size_t last, PlainFor use, ListWindow& lines,
                std::size_t& lineStart, PassWidth width);
