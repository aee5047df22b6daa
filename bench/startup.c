/* Start-up timing for bench/bench.py: a program started on a fresh
 * pseudo-terminal of 80 x 25, timed from just before the fork to the moment
 * the last byte of its first frame is read from the terminal.
 *   startup capture PROGRAM DIR            the first frame's bytes on stdout
 *   startup time RUNS FRAME DIR PROGRAM MINIMAL
 *       RUNS interleaved runs of each; prints "program MEDIAN minimal MEDIAN"
 *       in seconds, and each program's median processor time.
 * MINIMAL is a small C program that writes FRAME's bytes and exits. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

static double Now(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

struct Run {
    int master;
    pid_t pid;
};

static struct Run Start(const char* program, const char* dir)
{
    struct Run run;
    int slave;
    struct winsize size = {25, 80, 0, 0};
    if (openpty(&run.master, &slave, NULL, NULL, &size) != 0) {
        perror("openpty");
        exit(2);
    }
    /* Raw, as the program sets it for itself: the minimal writer's bytes
     * then arrive unchanged too. */
    struct termios modes;
    tcgetattr(slave, &modes);
    cfmakeraw(&modes);
    tcsetattr(slave, TCSANOW, &modes);
    run.pid = fork();
    if (run.pid == 0) {
        close(run.master);
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        if (slave > 2) close(slave);
        if (chdir(dir) != 0) _exit(126);
        char* argv[] = {(char*)program, NULL};
        /* A terminal that places the cursor, as every user of the program has. */
        char* envp[] = {"TERM=xterm-256color", NULL};
        execve(program, argv, envp);
        _exit(127);
    }
    close(slave);
    return run;
}

/* Reads until `want` bytes came (or, with want 0, until `quiet` seconds
 * pass without a byte); gives the count read. */
static size_t Drain(int master, char* into, size_t room, size_t want, double quiet)
{
    size_t have = 0;
    for (;;) {
        if (want != 0 && have >= want) return have;
        struct pollfd wait = {master, POLLIN, 0};
        const int ready = poll(&wait, 1, want != 0 ? 10000 : (int)(quiet * 1000));
        if (ready <= 0) return have;
        char scratch[65536];
        char* target = into != NULL && have < room ? into + have : scratch;
        size_t space = into != NULL && have < room ? room - have : sizeof scratch;
        const ssize_t count = read(master, target, space);
        if (count <= 0) return have;
        have += (size_t)count;
    }
}

static double Finish(struct Run run)
{
    kill(run.pid, SIGKILL);
    int status;
    struct rusage usage;
    wait4(run.pid, &status, 0, &usage);
    close(run.master);
    return (double)usage.ru_utime.tv_sec + (double)usage.ru_utime.tv_usec / 1e6 + (double)usage.ru_stime.tv_sec
        + (double)usage.ru_stime.tv_usec / 1e6;
}

static int Compare(const void* a, const void* b)
{
    const double x = *(const double*)a, y = *(const double*)b;
    return x < y ? -1 : x > y;
}

static double Median(double* values, int count)
{
    qsort(values, (size_t)count, sizeof *values, Compare);
    return count % 2 ? values[count / 2] : (values[count / 2 - 1] + values[count / 2]) / 2;
}

int main(int argc, char** argv)
{
    signal(SIGPIPE, SIG_IGN);
    if (argc == 4 && strcmp(argv[1], "capture") == 0) {
        /* The first frame is what comes before the first pause (0.10 s). */
        static char frame[1 << 20];
        struct Run run = Start(argv[2], argv[3]);
        const size_t size = Drain(run.master, frame, sizeof frame, 0, 0.05);
        Finish(run);
        fwrite(frame, 1, size, stdout);
        return size == 0;
    }
    if (argc != 7 || strcmp(argv[1], "time") != 0) {
        fprintf(stderr, "usage: startup capture PROGRAM DIR | startup time RUNS FRAME DIR PROGRAM MINIMAL\n");
        return 2;
    }
    const int runs = atoi(argv[2]);
    FILE* frameFile = fopen(argv[3], "rb");
    if (frameFile == NULL || runs <= 0) return 2;
    fseek(frameFile, 0, SEEK_END);
    const size_t want = (size_t)ftell(frameFile);
    fclose(frameFile);
    double* times[2];
    double* cpus[2];
    for (int which = 0; which < 2; ++which) {
        times[which] = calloc((size_t)runs, sizeof(double));
        cpus[which] = calloc((size_t)runs, sizeof(double));
    }
    for (int n = 0; n < runs; ++n) {
        for (int which = 0; which < 2; ++which) {
            const int first = (n + which) % 2;  /* alternate which goes first */
            const double started = Now();
            struct Run run = Start(argv[first ? 6 : 5], argv[4]);
            const size_t got = Drain(run.master, NULL, 0, want, 0);
            times[first][n] = Now() - started;
            cpus[first][n] = Finish(run);
            if (got < want) {
                fprintf(stderr, "%s: %zu of %zu bytes\n", argv[first ? 6 : 5], got, want);
                return 1;
            }
        }
    }
    printf("program %.6f minimal %.6f program_cpu %.6f minimal_cpu %.6f\n", Median(times[0], runs),
           Median(times[1], runs), Median(cpus[0], runs), Median(cpus[1], runs));
    return 0;
}
