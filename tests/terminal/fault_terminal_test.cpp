// The real program on a real terminal when the terminal is taken from it:
// Ctrl-Z gives the shell its terminal back and fg redraws everything, a
// window too small and back is redrawn, and a signal in the middle of a long
// rewrite gives the terminal back with LORD's list whole.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "lord_folder.h"
#include "pty_session.h"
#include "scripted_run.h"

using namespace std::chrono_literals;

namespace {

const std::string ShellLine = "sysop@bbs:~$ ./zorlacfg.exe";

std::vector<std::string> Rows(const PtySession& terminal)
{
    std::vector<std::string> rows;
    for (int row = 1; row <= 25; ++row) rows.push_back(RowText(terminal, row));
    return rows;
}

bool MenuWaiting(const PtySession& terminal) { return RowText(terminal, 13) == "  Your Choice?"; }

// A job-control shell in miniature: it leads the terminal's session and runs
// the program as a job of its own process group, so that Ctrl-Z stops the
// program and the terminal comes back to the shell, as under bash. It never
// touches the terminal's modes: what the test sees is what the program left.
struct JobShell {
    PtySession Terminal;
    int Commands = -1;  // test -> shell: 'f' brings the job to the foreground
    int Events = -1;    // shell -> test: 'S' the job stopped, 'C' it goes on
    pid_t Job = -1;

    ~JobShell()
    {
        if (Job > 0) kill(-Job, SIGKILL);
        if (Commands >= 0) close(Commands);
        if (Events >= 0) close(Events);
    }

    void Start(const std::filesystem::path& program, const std::filesystem::path& folder)
    {
        ShowBeforeStart(Terminal, ShellLine + "\r\n");
        winsize size{};
        size.ws_col = 80;
        size.ws_row = 25;
        ASSERT_EQ(openpty(&Terminal.Master, &Terminal.Slave, nullptr, nullptr, &size), 0) << std::strerror(errno);
        tcgetattr(Terminal.Slave, &Terminal.ModesBefore);
        int commands[2], events[2];
        ASSERT_EQ(pipe(commands), 0);
        ASSERT_EQ(pipe(events), 0);
        const pid_t shell = fork();
        if (shell == 0) {
            close(commands[1]);
            close(events[0]);
            RunShell(program, folder, commands[0], events[1]);
        }
        close(commands[0]);
        close(events[1]);
        Commands = commands[1];
        Events = events[0];
        Terminal.Child = shell;
        fcntl(Terminal.Master, F_SETFL, fcntl(Terminal.Master, F_GETFL) | O_NONBLOCK);
        pid_t job = -1;
        ASSERT_EQ(read(Events, &job, sizeof job), static_cast<ssize_t>(sizeof job));
        Job = job;
    }

    [[noreturn]] void RunShell(const std::filesystem::path& program, const std::filesystem::path& folder, int commands,
                               int events)
    {
        close(Terminal.Master);
        setsid();
        ioctl(Terminal.Slave, TIOCSCTTY, 0);
        for (int fd = 0; fd < 3; ++fd) dup2(Terminal.Slave, fd);
        close(Terminal.Slave);
        std::signal(SIGTTOU, SIG_IGN);  // a shell in the background may still take the terminal back
        std::signal(SIGTSTP, SIG_IGN);
        std::signal(SIGINT, SIG_IGN);
        const pid_t job = fork();
        if (job == 0) {
            setpgid(0, 0);
            tcsetpgrp(0, getpid());
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGTTOU, SIGTTIN, SIGCHLD}) std::signal(signal, SIG_DFL);
            setenv("TERM", "xterm-256color", 1);
            if (chdir(folder.c_str()) != 0) _exit(126);
            execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        setpgid(job, job);
        tcsetpgrp(0, job);
        if (write(events, &job, sizeof job) != sizeof job) _exit(125);
        for (;;) {
            int status = 0;
            if (waitpid(job, &status, WUNTRACED) != job) _exit(124);
            if (WIFSTOPPED(status)) {
                tcsetpgrp(0, getpgrp());
                char event = 'S';
                if (write(events, &event, 1) != 1) _exit(125);
                char command = 0;
                if (read(commands, &command, 1) != 1) _exit(123);
                tcsetpgrp(0, job);
                kill(-job, SIGCONT);
                continue;
            }
            // The shell ends as its job did, for the test to see.
            if (WIFSIGNALED(status)) {
                std::signal(WTERMSIG(status), SIG_DFL);
                kill(getpid(), WTERMSIG(status));
            }
            _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 122);
        }
    }

    // Waits for the job to stop, reading what it writes meanwhile.
    bool Stopped()
    {
        for (int slice = 0; slice < 500; ++slice) {
            pollfd wait{Events, POLLIN, 0};
            if (poll(&wait, 1, 20) == 1) {
                char event = 0;
                return read(Events, &event, 1) == 1 && event == 'S';
            }
            WaitUntil(Terminal, [](const PtySession&) { return false; }, 1ms);
        }
        return false;
    }

    void Foreground()
    {
        const char command = 'f';
        ASSERT_EQ(write(Commands, &command, 1), 1);
    }
};

// What the SysOp finds while the program is stopped: the shell's modes and
// its own screen with a visible cursor and default colours.
void ExpectShellHasTheTerminal(JobShell& shell)
{
    ASSERT_TRUE(WaitUntil(shell.Terminal, [](const PtySession& t) { return !t.AlternateScreen; }))
        << TerminalDump(shell.Terminal);
    EXPECT_EQ(TerminalRestoreProblems(shell.Terminal), "") << TerminalDump(shell.Terminal);
    EXPECT_EQ(RowText(shell.Terminal, 1), ShellLine) << TerminalDump(shell.Terminal);
}

// The shell writes on the main screen while the program is stopped.
void ShellWrites(JobShell& shell, const std::string& text)
{
    ASSERT_EQ(write(shell.Terminal.Slave, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

struct SuspendCase {
    const char* Name;
    const char* Keys;          // typed at the menu before Ctrl-Z
    const char* WaitFor;       // a row that starts so once those keys have done their work
};

struct FaultSuspend : ::testing::TestWithParam<SuspendCase> {};

TEST_P(FaultSuspend, CtrlZGivesTheShellItsTerminalAndFgRedrawsTheWholeScreen)
{
    TempDir programFolder;
    JobShell shell;
    ASSERT_NO_FATAL_FAILURE(shell.Start(CopyProgramInto(programFolder.Path), programFolder.Path));
    ASSERT_TRUE(WaitUntil(shell.Terminal, MenuWaiting)) << TerminalDump(shell.Terminal);
    SendKeys(shell.Terminal, GetParam().Keys);
    ASSERT_TRUE(WaitForRow(shell.Terminal, GetParam().WaitFor)) << TerminalDump(shell.Terminal);
    WaitUntil(shell.Terminal, [](const PtySession&) { return false; }, 200ms);  // let it settle at its key wait
    const std::vector<std::string> before = Rows(shell.Terminal);
    const CursorPlace cursor = CursorAt(shell.Terminal);

    SendKeys(shell.Terminal, "\x1a");
    ASSERT_TRUE(shell.Stopped()) << TerminalDump(shell.Terminal);
    ExpectShellHasTheTerminal(shell);
    ShellWrites(shell, "\r\n[1]+  Stopped                 ./zorlacfg.exe\r\nsysop@bbs:~$ fg\r\n");

    shell.Foreground();
    // Entering the alternate screen again clears it: only a whole redraw
    // brings every row back.
    ASSERT_TRUE(WaitUntil(shell.Terminal, [&](const PtySession& t) {
        return t.AlternateScreen && Rows(t) == before && CursorAt(t).Column == cursor.Column &&
               CursorAt(t).Row == cursor.Row;
    })) << TerminalDump(shell.Terminal);

    SendKeys(shell.Terminal, "\x03");
    EXPECT_EQ(Describe(WaitForExit(shell.Terminal)), "exit code 255") << TerminalDump(shell.Terminal);
    EXPECT_EQ(TerminalRestoreProblems(shell.Terminal), "") << TerminalDump(shell.Terminal);
}

INSTANTIATE_TEST_SUITE_P(
    FaultTerminal, FaultSuspend,
    ::testing::Values(SuspendCase{"AtTheMenu", "", "  Your Choice?"},
                      // The line editor's field, drawn in its own colours.
                      SuspendCase{"InTheLineEditor", "u", "  Directory :"}),
    [](const ::testing::TestParamInfo<SuspendCase>& info) { return std::string(info.param.Name); });

// Every cell's colours, row by row, to see that a redraw is whole.
std::vector<std::string> Colours(const PtySession& terminal)
{
    std::vector<std::string> rows;
    for (int row = 1; row <= 25; ++row) {
        std::string colours;
        for (int column = 1; column <= 80; ++column)
            colours += static_cast<char>('A' + ForegroundAt(terminal, column, row) + 2) +
                       std::string(1, static_cast<char>('A' + BackgroundAt(terminal, column, row) + 2));
        rows.push_back(colours);
    }
    return rows;
}

struct FaultResize : ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(FaultResize, LineEditorComesBackWholeAfterTheWindowWasTooSmall)
{
    TempDir programFolder;
    PtySession terminal;
    ShowBeforeStart(terminal, ShellLine + "\r\n");
    StartProgram(terminal, CopyProgramInto(programFolder.Path), programFolder.Path);
    ASSERT_TRUE(WaitUntil(terminal, MenuWaiting)) << TerminalDump(terminal);
    SendKeys(terminal, "u");
    ASSERT_TRUE(WaitForRow(terminal, "  Directory :")) << TerminalDump(terminal);
    WaitUntil(terminal, [](const PtySession&) { return false; }, 200ms);
    const std::vector<std::string> rows = Rows(terminal);
    const std::vector<std::string> colours = Colours(terminal);

    const auto [columns, lines] = GetParam();
    ResizeTerminal(terminal, columns, lines);
    ASSERT_TRUE(WaitUntil(terminal, [](const PtySession& t) { return !HasRow(t, "  Directory :"); }))
        << "a window too small says what it needs instead" << TerminalDump(terminal);
    ResizeTerminal(terminal, 80, 25);
    ASSERT_TRUE(WaitUntil(terminal, [&](const PtySession& t) { return Rows(t) == rows && Colours(t) == colours; }))
        << TerminalDump(terminal);

    SendKeys(terminal, "\x03");
    EXPECT_EQ(Describe(WaitForExit(terminal)), "exit code 255") << TerminalDump(terminal);
    EXPECT_EQ(TerminalRestoreProblems(terminal), "") << TerminalDump(terminal);
}

INSTANTIATE_TEST_SUITE_P(FaultTerminal, FaultResize,
                         ::testing::Values(std::pair{79, 25}, std::pair{80, 19}, std::pair{40, 10}),
                         [](const ::testing::TestParamInfo<std::pair<int, int>>& info) {
                             return std::to_string(info.param.first) + "x" + std::to_string(info.param.second);
                         });

// A signal while the program rewrites a list of 200,000 lines: whenever it
// lands, the terminal comes back, the list is the old one or the new one,
// whole, and no temporary file is left.
struct SignalCase {
    int Signal;
    int DelayMilliseconds;  // after the examining line is shown
};

struct FaultRewriteSignal : ::testing::TestWithParam<SignalCase> {};

TEST_P(FaultRewriteSignal, TerminalComesBackAndTheListIsWhole)
{
    TempDir programFolder;
    LordFolder lord;
    std::string others;
    for (int n = 0; n < 100000; ++n) others += "C:\\DOOR" + std::to_string(n) + ".EXE\r\n`2Door " + std::to_string(n) + "\r\n";
    const std::string folder = std::filesystem::canonical(programFolder.Path).string() + "/";
    const std::string entry = folder + "ZORLA.EXE *\r\n`5Zorla's Bistro`2\r\n";
    const std::size_t middle = others.find("\r\n", others.size() / 2) + 2;  // between two lines
    const std::string listed = others.substr(0, middle) + entry + others.substr(middle);
    lord.Write("3RDPARTY.DAT", listed);
    const std::string lordFolder = std::filesystem::canonical(lord.Folder.Path).string() + "/";

    PtySession terminal;
    ShowBeforeStart(terminal, ShellLine + "\r\n");
    StartProgram(terminal, CopyProgramInto(programFolder.Path), programFolder.Path);
    ASSERT_TRUE(WaitUntil(terminal, MenuWaiting)) << TerminalDump(terminal);
    SendKeys(terminal, "u");
    ASSERT_TRUE(WaitForRow(terminal, "  Directory :")) << TerminalDump(terminal);
    SendKeys(terminal, lordFolder + "\r");
    ASSERT_TRUE(WaitForRow(terminal, "  Examining 3RDPARTY.DAT file..")) << TerminalDump(terminal);
    std::this_thread::sleep_for(std::chrono::milliseconds(GetParam().DelayMilliseconds));
    SendSignal(terminal, GetParam().Signal);
    const ExitStatus status = WaitForExit(terminal, 30s);

    ASSERT_TRUE(status.Ended) << TerminalDump(terminal);
    if (GetParam().Signal == SIGINT)
        EXPECT_EQ(Describe(status), "exit code 255");
    else
        EXPECT_TRUE(status.Signal == GetParam().Signal || status.Code == 128 + GetParam().Signal) << Describe(status);
    EXPECT_EQ(TerminalRestoreProblems(terminal), "") << TerminalDump(terminal);
    const std::string now = lord.Read("3RDPARTY.DAT");
    EXPECT_TRUE(now == listed || now == others) << "the list holds " << now.size() << " bytes: neither "
                                                << listed.size() << " (old) nor " << others.size() << " (new)";
    EXPECT_FALSE(lord.Has("3RDPARTY.HOL")) << "the rewrite was neither completed nor abandoned";
}

INSTANTIATE_TEST_SUITE_P(
    FaultTerminal, FaultRewriteSignal,
    // The rewrite starts some 100 ms after the examining line and takes some
    // 200 ms: before it, within it, and at its end.
    ::testing::Values(SignalCase{SIGTERM, 0}, SignalCase{SIGTERM, 150}, SignalCase{SIGTERM, 250}, SignalCase{SIGTERM, 350},
                      SignalCase{SIGHUP, 0}, SignalCase{SIGHUP, 150}, SignalCase{SIGHUP, 250}, SignalCase{SIGHUP, 350},
                      SignalCase{SIGINT, 0}, SignalCase{SIGINT, 150}, SignalCase{SIGINT, 250}, SignalCase{SIGINT, 350}),
    [](const ::testing::TestParamInfo<SignalCase>& info) {
        const char* name = info.param.Signal == SIGTERM ? "Terminate" : info.param.Signal == SIGHUP ? "HangUp" : "Interrupt";
        return std::string(name) + "After" + std::to_string(info.param.DelayMilliseconds) + "ms";
    });

}  // namespace
