// Acting as a folder's owner: the kernel refuses what that owner could not
// do, and the owner can neither signal nor trace the program meanwhile.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "runtime/failure.h"
#include "runtime/posix/identity.h"
#include "scripted_run.h"

namespace {

constexpr uid_t Nobody = 65534;

// What the user `Nobody` can do to process `target`, tried from a child
// that is wholly that user: 0 when both a signal and a trace were refused.
int ForeignAttempts(pid_t target)
{
    const pid_t child = fork();
    if (child == 0) {
        if (seteuid(0) != 0 || setgroups(0, nullptr) != 0 || setresgid(Nobody, Nobody, Nobody) != 0
            || setresuid(Nobody, Nobody, Nobody) != 0)
            _exit(10);
        int failures = 0;
        if (!(kill(target, 0) == -1 && errno == EPERM)) failures |= 1;
        if (ptrace(PTRACE_ATTACH, target, nullptr, nullptr) == 0) {
            ptrace(PTRACE_DETACH, target, nullptr, nullptr);
            failures |= 2;
        }
        _exit(failures);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST(Identity, AsAFoldersOwnerTheKernelRefusesRootsFilesAndTheOwnerCannotReachTheProgram)
{
    if (geteuid() != 0) GTEST_SKIP() << "only root acts as others";
    TempDir elsewhere;
    const std::filesystem::path secret = elsewhere.Path / "secret";
    WriteFileBytes(secret, "root's\r\n");
    ASSERT_EQ(chmod(elsewhere.Path.c_str(), 0755), 0);
    ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
    const int groupsBefore = getgroups(0, nullptr);
    {
        ActingAs owner(Nobody, Nobody);
        ASSERT_TRUE(owner.Acting);
        uid_t real = 1, effective = 1, saved = 1;
        ASSERT_EQ(getresuid(&real, &effective, &saved), 0);
        EXPECT_EQ(real, 0u);
        EXPECT_EQ(effective, Nobody);
        EXPECT_EQ(saved, 0u);
        EXPECT_EQ(ActingUser(), Nobody);
        EXPECT_EQ(open(secret.c_str(), O_RDONLY), -1);
        EXPECT_EQ(errno, EACCES);
        EXPECT_EQ(open(secret.c_str(), O_WRONLY | O_APPEND), -1);
        EXPECT_EQ(ForeignAttempts(getpid()), 0);
        {
            ActingAs root(0);  // nested: back to root, then to the owner again
            EXPECT_EQ(geteuid(), 0u);
        }
        EXPECT_EQ(geteuid(), Nobody);
    }
    EXPECT_EQ(geteuid(), 0u);
    EXPECT_EQ(getegid(), 0u);
    EXPECT_EQ(getgroups(0, nullptr), groupsBefore);
    EXPECT_EQ(IoResult(), 0);
}

}  // namespace
