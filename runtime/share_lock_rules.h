// What both platforms agree on about the lock file ZORLACFG.LCK that keeps
// copies of the program on other machines out of a folder on a network
// share: the line it holds, and when one found there may be taken over.
#pragma once

#include <functional>
#include <string>

constexpr const char* LockFileName = "ZORLACFG.LCK";
// A lock file of another machine's that nobody has renewed this long is
// taken for left behind.
constexpr long long LockAbandonedAfterSeconds = 10 * 60;
// Its holder renews it at least this often while a key is awaited.
constexpr int LockRenewalMilliseconds = 30 * 1000;

// Whose a lock file says it is.
struct LockHolder {
    bool Known = false;  // a host and a process could be read
    std::string Host;
    long Process = 0;
    bool StartKnown = false;
    long long Start = 0;  // seconds since 1970: when the holder began
};

// "host process start" and a line end.
std::string LockFileLine(const std::string& host, long process, long long start);
LockHolder ReadLockFileLine(const std::string& text);

enum class LockVerdict {
    Held,       // its holder may still be at work: wait
    HolderGone, // a process of this machine's that is no more
    Abandoned,  // another machine's (or nobody's that can be told), unrenewed too long
};
// `processGone` is asked only about a holder of this machine's.
LockVerdict JudgeLockFile(const LockHolder& holder, const std::string& thisHost, long long secondsUnrenewed,
                          const std::function<bool(const LockHolder&)>& processGone);
// The line for standard error when an abandoned one at `path` is taken over.
std::string TakeOverNote(const std::string& path, const LockHolder& holder);
