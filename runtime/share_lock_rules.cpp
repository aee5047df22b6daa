// The lock file's line and the take-over rules, without a system call: each
// platform reads the file, its age and its holder's process in its own way.
#include "runtime/share_lock_rules.h"

#include <cstdio>

std::string LockFileLine(const std::string& host, long process, long long start)
{
    return host + " " + std::to_string(process) + " " + std::to_string(start) + "\n";
}

LockHolder ReadLockFileLine(const std::string& text)
{
    LockHolder holder;
    char host[256] = {};
    long process = 0;
    long long start = 0;
    const int fields = std::sscanf(text.c_str(), "%255s %ld %lld", host, &process, &start);
    holder.Known = fields >= 2;
    if (!holder.Known) return holder;
    holder.Host = host;
    holder.Process = process;
    holder.StartKnown = fields == 3;
    holder.Start = holder.StartKnown ? start : 0;
    return holder;
}

LockVerdict JudgeLockFile(const LockHolder& holder, const std::string& thisHost, long long secondsUnrenewed,
                          const std::function<bool(const LockHolder&)>& processGone)
{
    // This machine can ask after its own processes; of another machine's only
    // the renewals tell.
    if (holder.Known && holder.Host == thisHost)
        return holder.Process > 0 && processGone(holder) ? LockVerdict::HolderGone : LockVerdict::Held;
    return secondsUnrenewed > LockAbandonedAfterSeconds ? LockVerdict::Abandoned : LockVerdict::Held;
}

std::string TakeOverNote(const std::string& path, const LockHolder& holder)
{
    return "zorlacfg.exe: note: took over the lock file " + path + " left by "
           + (holder.Known ? holder.Host : std::string("an unknown host"));
}
