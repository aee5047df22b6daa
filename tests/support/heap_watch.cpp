// Counting replacements of the global operator new and delete. Each block
// carries its size in a header of its own, since the unsized delete is not
// told it; the header keeps the alignment that malloc gives.
#include "heap_watch.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

constexpr std::size_t Header = alignof(std::max_align_t);

std::atomic<std::size_t> Held{0};
std::atomic<std::size_t> Peak{0};
std::atomic<std::size_t> HeldAtStart{0};
std::atomic<long> AllocationsLeft{-1};  // -1: none fails

void* Take(std::size_t size)
{
    auto* block = static_cast<unsigned char*>(std::malloc(size + Header));
    if (block == nullptr) return nullptr;
    *reinterpret_cast<std::size_t*>(block) = size;
    const std::size_t now = Held.fetch_add(size, std::memory_order_relaxed) + size;
    std::size_t peak = Peak.load(std::memory_order_relaxed);
    while (now > peak && !Peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
    return block + Header;
}

void* TakeOrThrow(std::size_t size)
{
    long left = AllocationsLeft.load(std::memory_order_relaxed);
    while (left >= 0 && !AllocationsLeft.compare_exchange_weak(left, left > 0 ? left - 1 : 0, std::memory_order_relaxed)) {
    }
    if (left == 0) throw std::bad_alloc();
    void* memory = Take(size);
    if (memory == nullptr) throw std::bad_alloc();
    return memory;
}

void Give(void* memory)
{
    if (memory == nullptr) return;
    unsigned char* block = static_cast<unsigned char*>(memory) - Header;
    Held.fetch_sub(*reinterpret_cast<std::size_t*>(block), std::memory_order_relaxed);
    std::free(block);
}

}  // namespace

void StartHeapWatch()
{
    const std::size_t now = Held.load(std::memory_order_relaxed);
    HeldAtStart.store(now, std::memory_order_relaxed);
    Peak.store(now, std::memory_order_relaxed);
}

std::size_t HeapPeakSinceStart()
{
    const std::size_t peak = Peak.load(std::memory_order_relaxed);
    const std::size_t start = HeldAtStart.load(std::memory_order_relaxed);
    return peak > start ? peak - start : 0;
}

void* operator new(std::size_t size) { return TakeOrThrow(size); }
void* operator new[](std::size_t size) { return TakeOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Take(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Take(size); }
void operator delete(void* memory) noexcept { Give(memory); }
void operator delete[](void* memory) noexcept { Give(memory); }
void operator delete(void* memory, std::size_t) noexcept { Give(memory); }
void operator delete[](void* memory, std::size_t) noexcept { Give(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { Give(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { Give(memory); }

void FailAllocationsAfter(long count) { AllocationsLeft.store(count, std::memory_order_relaxed); }

void AllocationsSucceedAgain() { AllocationsLeft.store(-1, std::memory_order_relaxed); }
