/* The commands from a script, timed for bench/bench.py, and the floors they
 * are held to, each run as a process of its own as the command is:
 *   scripted run PROGRAM [WORD...]
 *       runs PROGRAM with its standard output going to /dev/null and prints
 *       "SECONDS PEAK_KIB EXIT_CODE": the wall time from the spawn to the
 *       reaped end, and the peak resident set the kernel kept for it (the
 *       spawn shares this program's memory until the exec, so none of it
 *       counts).
 *   scripted rewrite LIST
 *       the floor of a rewrite of LIST: read and written beside it as
 *       LIST.floor, flushed, renamed over LIST, its folder flushed.
 *   scripted append LIST TEXT CONFIG...
 *       the floor of an install: each CONFIG written with TEXT and flushed,
 *       LIST read through, TEXT appended to it and flushed.
 * Reads and writes go a MiB at a time, as dd bs=1M does them. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <libgen.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static char Buffer[1 << 20];

static double Now(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

static void Fail(const char* what)
{
    perror(what);
    exit(2);
}

static int Run(int count, char** words)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const double started = Now();
    pid_t pid;
    (void)count;
    if (posix_spawn(&pid, words[0], &actions, NULL, words, environ) != 0) Fail(words[0]);
    int status;
    struct rusage usage;
    if (wait4(pid, &status, 0, &usage) != pid) Fail("wait4");
    const double ended = Now();
    printf("%.6f %ld %d\n", ended - started, usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    return 0;
}

static void ReadThrough(int file, int copy)
{
    for (;;) {
        const ssize_t count = read(file, Buffer, sizeof Buffer);
        if (count < 0) Fail("read");
        if (count == 0) return;
        if (copy >= 0 && write(copy, Buffer, (size_t)count) != count) Fail("write");
    }
}

static void Flush(int file, const char* what)
{
    if (fsync(file) != 0 || close(file) != 0) Fail(what);
}

static int Rewrite(const char* list)
{
    char copy[4096], folder[4096];
    snprintf(copy, sizeof copy, "%s.floor", list);
    snprintf(folder, sizeof folder, "%s", list);
    const int in = open(list, O_RDONLY);
    const int out = open(copy, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (in < 0 || out < 0) Fail(list);
    ReadThrough(in, out);
    Flush(out, copy);
    if (rename(copy, list) != 0) Fail("rename");
    const int dir = open(dirname(folder), O_RDONLY | O_DIRECTORY);
    if (dir < 0) Fail("folder");
    Flush(dir, "folder");
    close(in);
    return 0;
}

static int Append(const char* list, const char* text, int configs, char** names)
{
    const size_t length = strlen(text);
    for (int i = 0; i < configs; ++i) {
        const int config = open(names[i], O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (config < 0 || write(config, text, length) != (ssize_t)length) Fail(names[i]);
        Flush(config, names[i]);
    }
    const int in = open(list, O_RDONLY);
    if (in < 0) Fail(list);
    ReadThrough(in, -1);
    close(in);
    const int out = open(list, O_WRONLY | O_APPEND);
    if (out < 0 || write(out, text, length) != (ssize_t)length) Fail(list);
    Flush(out, list);
    return 0;
}

int main(int argc, char** argv)
{
    if (argc >= 3 && strcmp(argv[1], "run") == 0) return Run(argc - 2, argv + 2);
    if (argc == 3 && strcmp(argv[1], "rewrite") == 0) return Rewrite(argv[2]);
    if (argc >= 4 && strcmp(argv[1], "append") == 0) return Append(argv[2], argv[3], argc - 4, argv + 4);
    fprintf(stderr, "usage: scripted run PROGRAM [WORD...] | rewrite LIST | append LIST TEXT CONFIG...\n");
    return 2;
}
