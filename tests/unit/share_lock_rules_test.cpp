// The lock file's line and the take-over rules that both platforms keep:
// whose a lock file is, and which ones found in LORD's folder are taken over.
#include <gtest/gtest.h>

#include "runtime/share_lock_rules.h"

namespace {

TEST(ShareLockRules, TheLineReadsBackAsWritten)
{
    const LockHolder holder = ReadLockFileLine(LockFileLine("node7.example", 4242, 1700000000123LL));
    EXPECT_TRUE(holder.Known);
    EXPECT_EQ(holder.Host, "node7.example");
    EXPECT_EQ(holder.Process, 4242);
    EXPECT_TRUE(holder.StartKnown);
    EXPECT_EQ(holder.Start, 1700000000123LL);
}

struct LineCase {
    const char* Text;
    bool Known;
    const char* Host;
    long Process;
    bool StartKnown;
};

TEST(ShareLockRules, WhatALineSaysOfItsHolder)
{
    const LineCase cases[] = {
        {"node7 4242 0\n", true, "node7", 4242, true},
        {"node7 4242", true, "node7", 4242, false},  // a start is not needed to know the holder
        {"node7", false, "", 0, false},
        {"", false, "", 0, false},
        {"node7 pid 0", false, "", 0, false},
        {"\r\n", false, "", 0, false},
    };
    for (const LineCase& c : cases) {
        const LockHolder holder = ReadLockFileLine(c.Text);
        EXPECT_EQ(holder.Known, c.Known) << c.Text;
        EXPECT_EQ(holder.Host, c.Host) << c.Text;
        EXPECT_EQ(holder.Process, c.Process) << c.Text;
        EXPECT_EQ(holder.StartKnown, c.StartKnown) << c.Text;
    }
}

struct VerdictCase {
    const char* Name;
    const char* Line;
    long long SecondsUnrenewed;
    bool ProcessGone;
    LockVerdict Expected;
};

TEST(ShareLockRules, WhichLockFilesAreTakenOver)
{
    const VerdictCase cases[] = {
        {"this host, process gone", "here 17 0", 0, true, LockVerdict::HolderGone},
        {"this host, process alive, a day old", "here 17 0", 86400, false, LockVerdict::Held},
        {"this host, no process", "here 0 0", 86400, true, LockVerdict::Held},
        {"another host, fresh", "there 17 0", 0, true, LockVerdict::Held},
        {"another host, just ten minutes", "there 17 0", 600, true, LockVerdict::Held},
        {"another host, past ten minutes", "there 17 0", 601, false, LockVerdict::Abandoned},
        {"a host that only starts like this one", "here.example 17 0", 0, true, LockVerdict::Held},
        {"unreadable, fresh", "garbage", 0, true, LockVerdict::Held},
        {"unreadable, old", "garbage", 601, false, LockVerdict::Abandoned},
    };
    for (const VerdictCase& c : cases) {
        bool asked = false;
        const LockVerdict verdict = JudgeLockFile(ReadLockFileLine(c.Line), "here", c.SecondsUnrenewed, [&](const LockHolder&) {
            asked = true;
            return c.ProcessGone;
        });
        EXPECT_EQ(verdict, c.Expected) << c.Name;
        // Another machine's process ids mean nothing here.
        if (std::string(c.Line).rfind("here ", 0) != 0) {
            EXPECT_FALSE(asked) << c.Name;
        }
    }
}

TEST(ShareLockRules, TheNoteNamesTheFileAndItsHost)
{
    EXPECT_EQ(TakeOverNote("/lord/ZORLACFG.LCK", ReadLockFileLine("node7 1 0")),
              "zorlacfg.exe: note: took over the lock file /lord/ZORLACFG.LCK left by node7");
    EXPECT_EQ(TakeOverNote("/lord/ZORLACFG.LCK", ReadLockFileLine("")),
              "zorlacfg.exe: note: took over the lock file /lord/ZORLACFG.LCK left by an unknown host");
}

}  // namespace
