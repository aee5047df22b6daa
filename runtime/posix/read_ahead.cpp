// Reading ahead: a ring of windows that the thread fills and the reader
// empties, in turn. Each side sleeps only when it must (the ring full, or
// empty), and the thread, once asleep on a full ring, is woken only when
// half of it is free again: a wake-up costs the waker a system call, which
// once a window would be as dear as the copy it saves.
#include "runtime/posix/read_ahead.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <sched.h>
#include <exception>
#include <thread>
#include <unistd.h>

namespace {

// Eight windows: half a megabyte. At sixteen the ring and the reader's own
// window fill every way of a 16-way cache's sets that 64 KiB apart share,
// which made the scan twice as slow.
constexpr unsigned RingSlots = 8;
// How often a side looks again before it sleeps: 20-40 microseconds, some
// ten times what the copy of a window or the look at it takes, and short
// against a read from the disk.
constexpr int SpinRounds = 1000;

std::atomic<long long> Threshold{16LL * 1024 * 1024};
std::atomic<unsigned> Started{0};

struct Slot {
    std::vector<char> Bytes;
    ssize_t Count = 0;
    int Error = 0;
};

void Pause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// `counter` once it differs from `seen`, looked at again and again for a
// while before the thread sleeps on it; `waits` is raised while it sleeps,
// for the other side to know that it must wake it.
unsigned AwaitChange(const std::atomic<unsigned>& counter, unsigned seen, std::atomic<bool>& waits)
{
    for (int round = 0; round < SpinRounds; ++round) {
        const unsigned now = counter.load(std::memory_order_acquire);
        if (now != seen) return now;
        Pause();
    }
    waits.store(true);
    // Looked at again after the flag is up: a change made before the other
    // side could see the flag is not slept through.
    unsigned now = counter.load();
    if (now == seen) counter.wait(seen);
    waits.store(false);
    return counter.load();
}

}  // namespace

struct ReadAhead {
    int Handle = -1;
    std::size_t Window = 0;
    std::array<Slot, RingSlots> Ring;

    // Slots filled and emptied since the start (slot n % RingSlots); each
    // on a cache line of its own, as each is written by one side only.
    alignas(64) std::atomic<unsigned> Filled{0};
    std::atomic<bool> ReaderWaits{false};
    alignas(64) std::atomic<unsigned> Emptied{0};
    std::atomic<bool> ThreadWaits{false};
    std::atomic<bool> Stopping{false};

    std::thread Thread;

    ~ReadAhead();
    void Run();
};

long long ReadAheadFrom() { return Threshold.load(std::memory_order_relaxed); }

void SetReadAheadFrom(long long bytes) { Threshold.store(bytes, std::memory_order_relaxed); }

unsigned ReadAheadsStarted() { return Started.load(std::memory_order_relaxed); }

void ReadAhead::Run()
{
    long long offset = 0;
    for (unsigned filled = 0;;) {
        unsigned emptied = Emptied.load(std::memory_order_acquire);
        if (filled - emptied == RingSlots) {
            // A full ring waits till half of it is free: the reader wakes a
            // sleeping thread once for half a ring, not once a window.
            while (!Stopping.load() && filled - emptied > RingSlots / 2)
                emptied = AwaitChange(Emptied, emptied, ThreadWaits);
        }
        if (Stopping.load()) return;
        // The slot is the thread's until it is counted filled: the reader
        // has emptied it, and looks at it again only after that.
        Slot& slot = Ring[filled % RingSlots];
        ssize_t count;
        do {
            count = pread(Handle, slot.Bytes.data(), Window, offset);
        } while (count < 0 && errno == EINTR);
        slot.Count = count;
        slot.Error = count < 0 ? errno : 0;
        if (count > 0) offset += count;
        Filled.store(++filled);
        if (ReaderWaits.load()) Filled.notify_one();
        if (count <= 0) return;
    }
}

ReadAhead::~ReadAhead()
{
    Stopping.store(true);
    // A change of the count the thread may sleep on, for it to wake and see the stop.
    Emptied.fetch_add(1);
    Emptied.notify_one();
    if (Thread.joinable()) Thread.join();
}

// Whether this thread may run on more than one processor: on one, the two
// threads could only take turns, each spinning while the other waits to run
// (the scan took twice as long as without the second thread).
static bool TwoProcessorsToRunOn()
{
#ifdef __linux__
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) return CPU_COUNT(&allowed) >= 2;
#endif
    return sysconf(_SC_NPROCESSORS_ONLN) >= 2;
}

std::shared_ptr<ReadAhead> StartReadingAhead(int handle, std::size_t window)
{
    if (!TwoProcessorsToRunOn()) return nullptr;
    std::shared_ptr<ReadAhead> ahead;
    try {
        ahead = std::make_shared<ReadAhead>();
        ahead->Handle = handle;
        ahead->Window = window;
        for (Slot& slot : ahead->Ring) slot.Bytes.resize(window);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    // Every signal sent to the program goes to its own thread, where the
    // handlers expect to run: the new thread starts with them all blocked,
    // but for those of a fault of its own, which the handler that gives the
    // terminal back is to hear wherever it happens.
    sigset_t blocked;
    sigset_t before;
    sigfillset(&blocked);
    for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigdelset(&blocked, fault);
    pthread_sigmask(SIG_SETMASK, &blocked, &before);
    try {
        ahead->Thread = std::thread([raw = ahead.get()] { raw->Run(); });
    } catch (const std::exception&) {
        ahead.reset();  // no thread (system_error), or no memory for its start (bad_alloc)
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (ahead != nullptr) ++Started;
    return ahead;
}

ssize_t NextWindowAhead(ReadAhead& ahead, std::vector<char>& buffer)
{
    const unsigned emptied = ahead.Emptied.load(std::memory_order_relaxed);
    unsigned filled = ahead.Filled.load(std::memory_order_acquire);
    while (filled == emptied) filled = AwaitChange(ahead.Filled, filled, ahead.ReaderWaits);
    Slot& slot = ahead.Ring[emptied % RingSlots];
    const ssize_t count = slot.Count;
    const int error = slot.Error;
    if (count > 0) {
        buffer.swap(slot.Bytes);
        // The last slot, the end or a failure, stays filled for the calls after.
        ahead.Emptied.store(emptied + 1);
        if (ahead.ThreadWaits.load() && ahead.Filled.load() - (emptied + 1) <= RingSlots / 2) ahead.Emptied.notify_one();
    }
    if (count < 0) errno = error;
    return count;
}
