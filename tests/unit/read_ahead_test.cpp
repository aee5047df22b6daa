// Reading a file ahead on a thread of its own: the windows come whole and in
// order to a reader of any pace, the end and a failure stand once met, the
// record can be let go of at any point, no signal sent to the program is
// taken on the thread, none is started where it could only take turns with
// the reader, and a text file opened for reading is read ahead from the size
// set on.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <iterator>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "heap_watch.h"
#include "runtime/failure.h"
#include "runtime/posix/read_ahead.h"
#include "runtime/text_file_system.h"
#include "runtime/textfile.h"
#include "scripted_run.h"
#include "support/file_routines.h"

namespace {

constexpr std::size_t Window = ReadWindow;

// Bytes that tell every place in the file apart (within 2^24 bytes).
std::string Numbered(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t at = 0; at < size; ++at) bytes[at] = static_cast<char>((at * 7 + at / 251 + at / 65521) & 0xff);
    return bytes;
}

struct Opened {
    int Handle;
    explicit Opened(const std::filesystem::path& path) : Handle(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~Opened() { close(Handle); }
};

// The threads of this process but the first, as /proc lists them.
std::vector<std::string> OtherThreads()
{
    std::vector<std::string> threads;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return threads;
    const std::string self = std::to_string(getpid());
    while (const dirent* entry = readdir(tasks))
        if (entry->d_name[0] != '.' && self != entry->d_name) threads.push_back(entry->d_name);
    closedir(tasks);
    return threads;
}

// The signals that a thread blocks, as /proc/self/task/ID/status shows them.
unsigned long long BlockedSignals(const std::string& thread)
{
    std::ifstream status("/proc/self/task/" + thread + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigBlk:", 0) == 0) return std::stoull(line.substr(line.find_first_not_of(" \t", 7)), nullptr, 16);
    }
    ADD_FAILURE() << "no signal mask for thread " << thread;
    return 0;
}

// The threads of this process that were not there `before`.
std::vector<std::string> NewThreads(const std::vector<std::string>& before)
{
    std::vector<std::string> threads;
    for (const std::string& thread : OtherThreads())
        if (std::find(before.begin(), before.end(), thread) == before.end()) threads.push_back(thread);
    return threads;
}

// Whether a thread that was not there `before` is asleep (state S), looked
// at until one is, for some seconds at the most.
bool AThreadSleeps(const std::vector<std::string>& before)
{
    for (int look = 0; look < 100000; ++look) {
        for (const std::string& thread : NewThreads(before)) {
            std::ifstream stat("/proc/self/task/" + thread + "/stat");
            std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
            const std::size_t name = all.rfind(')');
            if (name != std::string::npos && name + 2 < all.size() && all[name + 2] == 'S') return true;
        }
        sched_yield();
    }
    return false;
}

// Whether the threads but the first come to `count`: a thread that was
// joined has ended, but the system may list it for a moment longer.
bool ThreadsComeTo(std::size_t count)
{
    for (int look = 0; look < 100000; ++look) {
        if (OtherThreads().size() == count) return true;
        sched_yield();
    }
    return false;
}

bool OneProcessorOnly()
{
    cpu_set_t allowed;
    return sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) < 2;
}

struct ReadAheadTest : ::testing::Test {
    TempDir Folder;
    long long Usual = ReadAheadFrom();
    void SetUp() override
    {
        IoResult();
        // There no file is read ahead, as NoThreadWhereOnlyOneProcessorMayRunIt shows.
        if (OneProcessorOnly()) GTEST_SKIP() << "this test runs on one processor only";
    }
    void TearDown() override
    {
        SetReadAheadFrom(Usual);
        EXPECT_EQ(IoResult(), 0);
    }
};

TEST_F(ReadAheadTest, WindowsComeWholeAndInOrderTillTheEnd)
{
    // Empty, within a window, at its edges, and more windows than the ring holds.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, Window - 1, Window, Window + 1, 3 * Window, 37 * Window + 123}) {
        const std::string bytes = Numbered(size);
        WriteFileBytes(Folder.Path / "f", bytes);
        Opened file(Folder.Path / "f");
        std::shared_ptr<ReadAhead> ahead = StartReadingAhead(file.Handle, Window);
        ASSERT_NE(ahead, nullptr);
        std::vector<char> buffer(Window);
        std::string read;
        ssize_t count;
        while ((count = NextWindowAhead(*ahead, buffer)) > 0) {
            EXPECT_EQ(static_cast<std::size_t>(count), std::min(Window, size - read.size())) << size;
            read.append(buffer.data(), static_cast<std::size_t>(count));
        }
        EXPECT_EQ(count, 0) << size;
        EXPECT_TRUE(read == bytes) << size << ": the bytes differ";
        EXPECT_EQ(NextWindowAhead(*ahead, buffer), 0) << size << ": the end stands";
        EXPECT_EQ(buffer.size(), Window);
    }
}

TEST_F(ReadAheadTest, AFailureComesWhereTheReadFailedAndStands)
{
    // A folder opened for reading cannot be read: the first window fails as read() would.
    Opened folder(Folder.Path);
    std::shared_ptr<ReadAhead> ahead = StartReadingAhead(folder.Handle, Window);
    ASSERT_NE(ahead, nullptr);
    std::vector<char> buffer(Window, 'x');
    for (int again = 0; again < 2; ++again) {
        errno = 0;
        EXPECT_EQ(NextWindowAhead(*ahead, buffer), -1);
        EXPECT_EQ(errno, EISDIR);
    }
    EXPECT_EQ(buffer, std::vector<char>(Window, 'x')) << "the reader's window was left as it was";
}

TEST_F(ReadAheadTest, LettingGoStopsTheThreadWhereverItIs)
{
    WriteFileBytes(Folder.Path / "f", Numbered(40 * Window));
    Opened file(Folder.Path / "f");
    const std::vector<std::string> before = OtherThreads();
    std::vector<char> buffer(Window);
    // Before a window is taken; after one, the ring full and the thread asleep
    // on it; and half way through.
    for (int taken : {0, 1, 20}) {
        std::shared_ptr<ReadAhead> ahead = StartReadingAhead(file.Handle, Window);
        ASSERT_NE(ahead, nullptr);
        for (int n = 0; n < taken; ++n) ASSERT_EQ(NextWindowAhead(*ahead, buffer), static_cast<ssize_t>(Window));
        if (taken == 1) {
            EXPECT_TRUE(AThreadSleeps(before)) << "the thread never slept on the full ring";
        }
        ahead.reset();
        EXPECT_TRUE(ThreadsComeTo(before.size())) << "after " << taken << " windows: the thread stays";
    }
}

// The reader at every pace against the thread, letting go at any window:
// a lost wake-up would hang here, a slot read before it was filled or
// written while still read would show in the bytes.
TEST_F(ReadAheadTest, AReaderOfAnyPaceGetsEveryWindowAndCanStopAnywhere)
{
    const std::string bytes = Numbered(24 * Window + 999);
    WriteFileBytes(Folder.Path / "f", bytes);
    Opened file(Folder.Path / "f");
    std::mt19937 random(30);
    std::vector<char> buffer(Window);
    volatile unsigned sink = 0;
    for (int round = 0; round < 300; ++round) {
        std::shared_ptr<ReadAhead> ahead = StartReadingAhead(file.Handle, Window);
        ASSERT_NE(ahead, nullptr);
        const std::size_t stopAt = round % 3 == 0 ? std::size_t{99} : random() % 26;
        std::size_t at = 0;
        for (std::size_t taken = 0; taken < stopAt; ++taken) {
            // Some windows are looked at for long (the thread fills the ring
            // and sleeps), others not at all (the reader waits on the thread).
            for (unsigned spin = random() % 4 == 0 ? random() % 200000 : 0; spin > 0; --spin) sink = sink + spin;
            const ssize_t count = NextWindowAhead(*ahead, buffer);
            ASSERT_GE(count, 0);
            if (count == 0) {
                EXPECT_EQ(at, bytes.size()) << "round " << round;
                break;
            }
            ASSERT_TRUE(std::equal(buffer.begin(), buffer.begin() + count, bytes.begin() + static_cast<long>(at)))
                << "round " << round << ", window " << taken;
            at += static_cast<std::size_t>(count);
        }
    }
}

TEST_F(ReadAheadTest, NoSignalSentToTheProgramIsTakenOnTheThread)
{
    WriteFileBytes(Folder.Path / "f", Numbered(40 * Window));
    Opened file(Folder.Path / "f");
    const std::vector<std::string> before = OtherThreads();
    const std::string self = std::to_string(gettid());
    const unsigned long long own = BlockedSignals(self);
    std::shared_ptr<ReadAhead> ahead = StartReadingAhead(file.Handle, Window);
    ASSERT_NE(ahead, nullptr);
    const std::vector<std::string> started = NewThreads(before);
    ASSERT_EQ(started.size(), 1u);
    // Asleep on its full ring, it runs its own code: the system's start of a
    // thread blocks every signal for a moment before it sets the mask given.
    ASSERT_TRUE(AThreadSleeps(before));
    const unsigned long long mask = BlockedSignals(started[0]);
    auto blocks = [](unsigned long long mask, int signal) { return (mask & (1ULL << (signal - 1))) != 0; };
    // Those the program handles, and those a terminal or a user sends.
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH, SIGPIPE, SIGALRM, SIGUSR1, SIGCHLD})
        EXPECT_TRUE(blocks(mask, signal)) << "signal " << signal << " is not blocked on the thread: " << std::hex << mask;
    // A fault of the thread's own still reaches the handler that gives the terminal back.
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        EXPECT_FALSE(blocks(mask, signal)) << "signal " << signal << " is blocked on the thread: " << std::hex << mask;
    EXPECT_EQ(BlockedSignals(self), own) << "the program's own thread got its mask back";
}

// Not skipped on one processor, where only its first half can be shown.
TEST(ReadAheadProcessors, NoThreadWhereOnlyOneProcessorMayRunIt)
{
    TempDir folder;
    WriteFileBytes(folder.Path / "f", Numbered(3 * Window));
    Opened file(folder.Path / "f");
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &one);
            break;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const bool started = StartReadingAhead(file.Handle, Window) != nullptr;
    ASSERT_EQ(sched_setaffinity(0, sizeof allowed, &allowed), 0);
    EXPECT_FALSE(started);
    if (CPU_COUNT(&allowed) >= 2) {
        EXPECT_NE(StartReadingAhead(file.Handle, Window), nullptr) << "with two processors or more";
    }
}

// Memory running out at any allocation of the start: no thread, or one,
// and either way the program's own thread keeps the signals it hears.
TEST_F(ReadAheadTest, MemoryRunningOutAtTheStartLeavesTheProgramsSignalsAsTheyWere)
{
    WriteFileBytes(Folder.Path / "f", Numbered(3 * Window));
    Opened file(Folder.Path / "f");
    const std::string self = std::to_string(gettid());
    const unsigned long long own = BlockedSignals(self);
    bool started = false;
    for (long allocations = 0; !started; ++allocations) {
        ASSERT_LT(allocations, 100);
        FailAllocationsAfter(allocations);
        std::shared_ptr<ReadAhead> ahead;
        try {
            ahead = StartReadingAhead(file.Handle, Window);
        } catch (const std::bad_alloc&) {
        }
        AllocationsSucceedAgain();
        started = ahead != nullptr;
        EXPECT_EQ(BlockedSignals(self), own) << "memory ran out after " << allocations << " allocations";
    }
}

TEST_F(ReadAheadTest, ATextFileIsReadAheadFromTheSizeSetOn)
{
    std::string text;
    for (int line = 0; text.size() < 5 * Window; ++line) text += "line " + std::to_string(line) + "\r\n";
    WriteFileBytes(Folder.Path / "f.txt", text);
    std::vector<std::string> lines[2];
    for (const bool ahead : {false, true}) {
        SetReadAheadFrom(ahead ? static_cast<long long>(text.size()) : static_cast<long long>(text.size()) + 1);
        TextFile file;
        OpenForReading(file, Folder.Slash() + "f.txt");
        EXPECT_EQ(file.Ahead != nullptr, ahead);
        while (!AtEndOfFile(file)) lines[ahead].push_back(ReadWholeLine(file));
        CloseFile(file);
        EXPECT_EQ(file.Ahead, nullptr) << "let go of at the close";
    }
    EXPECT_EQ(lines[true], lines[false]);
    EXPECT_EQ(lines[true].size(), static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
}

}  // namespace
