// How much heap memory the code under test holds at once. The test
// programs linked with the test support have operator new and delete
// replaced by counting ones (heap_watch.cpp), so every std::string and
// std::vector is seen.
#pragma once

#include <cstddef>

// From now on, the most bytes held at once beyond those held now.
void StartHeapWatch();
std::size_t HeapPeakSinceStart();

// Allocations by operator new fail with bad_alloc once `count` more have
// been made, until AllocationsSucceedAgain().
void FailAllocationsAfter(long count);
void AllocationsSucceedAgain();

// The most that the tests of piecewise reading let the code hold at once:
// a line of several megabytes held whole breaks it.
constexpr std::size_t HeapBound = 1024 * 1024;
