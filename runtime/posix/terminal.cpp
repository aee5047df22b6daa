// The real terminal on POSIX: raw mode entered in one place and left in one
// place, the signals that must give the terminal back, key bytes with the
// escape wait, and frames written in one piece.
#include "runtime/terminal.h"
#include "runtime/posix/name_lookup.h"
#include "runtime/share_lock_rules.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "runtime/charset.h"
#include "runtime/console.h"
#include "runtime/interrupts.h"
#include "runtime/key_decoder.h"
#include "runtime/presenter.h"
#include "runtime/textfile.h"

constexpr int EscapeWaitMilliseconds = 50;

static bool Active = false;
static bool InputIsTerminal = false;
static termios OriginalModes{};
static termios RawModes{};
static Charset TerminalCharacters;
static Presenter ThePresenter;
static KeyDecoder Decoder;
static bool InputEnded = false;
static bool EnterPending = false;  // the terminal is not taken over yet

// Kept ready so that the signal handlers need nothing but write().
static std::string EnterBytes;
static std::string LeaveBytes;

static void WriteAll(const char* bytes, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = write(STDOUT_FILENO, bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;  // the terminal is gone: nothing more can be shown
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
}

static void WriteAll(const std::string& bytes) { WriteAll(bytes.data(), bytes.size()); }

static void EnterRawMode()
{
    if (InputIsTerminal) tcsetattr(STDIN_FILENO, TCSADRAIN, &RawModes);
}

static void LeaveRawMode()
{
    if (InputIsTerminal) tcsetattr(STDIN_FILENO, TCSAFLUSH, &OriginalModes);
}

// A signal that arrives just before the key wait starts must still end the
// wait: the handlers also write a byte into this pipe, which the wait watches.
static int WakeUpPipe[2] = {-1, -1};

static void WakeUp()
{
    const int savedErrno = errno;
    if (WakeUpPipe[1] >= 0 && write(WakeUpPipe[1], "!", 1) < 0) {
        // Full already: the wait will wake up all the same.
    }
    errno = savedErrno;
}

static void DrainWakeUps()
{
    char bytes[64];
    while (read(WakeUpPipe[0], bytes, sizeof bytes) > 0) {
    }
}

static void MakeWakeUpPipe()
{
    if (WakeUpPipe[0] >= 0) return;
#if defined(__linux__) || defined(__FreeBSD__) || defined(__NetBSD__) || defined(__OpenBSD__)
    // Made with its flags in one call where the system has one.
    if (pipe2(WakeUpPipe, O_NONBLOCK | O_CLOEXEC) == 0) return;
#endif
    if (pipe(WakeUpPipe) != 0) return;
    for (int end : WakeUpPipe) {
        fcntl(end, F_SETFL, fcntl(end, F_GETFL) | O_NONBLOCK);
        fcntl(end, F_SETFD, FD_CLOEXEC);
    }
}

static void OnBreak(int)
{
    BreakRequested = 1;
    WakeUp();
}

static void OnTermination(int signal)
{
    TerminationSignal = signal;
    WakeUp();
}

static void OnResize(int)
{
    WindowResized = 1;
    WakeUp();
}

static void Install(int signal, void (*handler)(int), int flags = 0)
{
    struct sigaction action{};
    action.sa_handler = handler;
    action.sa_flags = flags;  // no SA_RESTART: a wait must notice the signal
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

// Ctrl-Z: give the shell its terminal back, stop, and on return take it again.
static void OnSuspend(int)
{
    const int savedErrno = errno;
    WriteAll(LeaveBytes);
    LeaveRawMode();
    Install(SIGTSTP, SIG_DFL);
    sigset_t suspend;
    sigemptyset(&suspend);
    sigaddset(&suspend, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &suspend, nullptr);
    raise(SIGTSTP);
    Install(SIGTSTP, OnSuspend);
    errno = savedErrno;
}

static void OnContinue(int)
{
    const int savedErrno = errno;
    EnterRawMode();
    WriteAll(EnterBytes);
    ResumedFromStop = 1;
    errno = savedErrno;
    WakeUp();
}

// A crash must not leave the terminal raw either.
static void OnFatal(int signal)
{
    WriteAll(LeaveBytes);
    LeaveRawMode();
    raise(signal);  // the handler was reset to the default on entry
}

// The window's size, and with it whether standard output is a terminal at
// all (only a terminal has a window): one call for both. Anything else is
// written to as a terminal of 80 x 25.
static bool ReadWindowSize()
{
    winsize size{};
    const bool terminal = ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0;
    if (terminal && size.ws_col > 0 && size.ws_row > 0) {
        ThePresenter.TerminalColumns = size.ws_col;
        ThePresenter.TerminalRows = size.ws_row;
    } else {
        ThePresenter.TerminalColumns = ScreenColumns;
        ThePresenter.TerminalRows = ScreenRows;
    }
    return terminal;
}

// A closed standard descriptor would be handed out again by the next open,
// and the screen written into a host file: fill the gap with /dev/null.
// The wake-up pipe is made first and tells whether there is a gap, for its
// ends take the lowest descriptors free; only then is each one looked at.
static void KeepStandardDescriptorsTaken()
{
    MakeWakeUpPipe();
    if (WakeUpPipe[0] > STDERR_FILENO && WakeUpPipe[1] > STDERR_FILENO) return;
    for (int& end : WakeUpPipe) {
        if (end < 0 || end > STDERR_FILENO) continue;
        const int moved = fcntl(end, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        close(end);
        end = moved;
    }
    for (int standard = STDIN_FILENO; standard <= STDERR_FILENO; ++standard) {
        if (fcntl(standard, F_GETFD) != -1 || errno != EBADF) continue;
        const int placeholder = open("/dev/null", standard == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (placeholder >= 0 && placeholder != standard) {
            dup2(placeholder, standard);
            close(placeholder);
        }
    }
}

// A terminal without a TERM, or one that calls itself dumb (an editor's
// shell buffer, a serial console), would show the escape sequences as text
// and the screen as one long line: better to say so and leave it alone.
static bool TerminalCanPlaceCursor(bool outputIsTerminal)
{
    if (!outputIsTerminal) return true;  // the bytes go to a file or a pipe, as they are
    const char* term = std::getenv("TERM");
    const bool unset = term == nullptr || *term == '\0';
    if (!unset && std::strcmp(term, "dumb") != 0) return true;
    const std::string message = std::string("zorlacfg.exe: this terminal cannot place the cursor (") +
                                (unset ? "TERM is not set" : "TERM=dumb") +
                                "); run it in a terminal such as xterm, or set TERM\n";
    if (write(STDERR_FILENO, message.data(), message.size()) < 0) {
        // Standard error is gone too: the exit code is all that is left.
    }
    return false;
}

// What the first frame need not wait for: the wake-up pipe, and with it the
// standard descriptors kept taken. Nothing opens a file before that frame.
static void FinishStart()
{
    KeepStandardDescriptorsTaken();
    // A signal that came before the pipe was there has left only its flag.
    if (BreakRequested != 0 || TerminationSignal != 0 || WindowResized != 0 || ResumedFromStop != 0) WakeUp();
}

bool StartTerminal()
{
    ThePresenter = Presenter{};
    if (!TerminalCanPlaceCursor(ReadWindowSize())) return false;
    EnterBytes = TerminalEnterBytes();
    LeaveBytes = TerminalLeaveBytes();
    TerminalCharacters = TerminalCharset();
    ThePresenter.Characters = &TerminalCharacters;
    Decoder = KeyDecoder{};
    if (TerminalCharacters.SingleByte) Decoder.SingleByte = &TerminalCharacters.Typed;
    InputEnded = false;

    Install(SIGPIPE, SIG_IGN);
    Install(SIGXFSZ, SIG_IGN);  // an oversized write fails with EFBIG instead
    Install(SIGINT, OnBreak);
    Install(SIGTERM, OnTermination);
    Install(SIGHUP, OnTermination);
    Install(SIGQUIT, OnTermination);
    Install(SIGWINCH, OnResize);
    for (int fatal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) Install(fatal, OnFatal, SA_RESETHAND);

    // Whether standard input is a terminal is told by reading its modes.
    InputIsTerminal = tcgetattr(STDIN_FILENO, &OriginalModes) == 0;
    if (InputIsTerminal) {
        RawModes = OriginalModes;
        RawModes.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON);
        RawModes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        RawModes.c_cflag |= CS8;
        // Signals stay on: Ctrl-C is Ctrl-Break and Ctrl-Z suspends; Ctrl-\ has no use here.
        RawModes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN);
        RawModes.c_cc[VQUIT] = _POSIX_VDISABLE;
        RawModes.c_cc[VMIN] = 1;
        RawModes.c_cc[VTIME] = 0;
        Install(SIGTSTP, OnSuspend);
        Install(SIGCONT, OnContinue);
        EnterRawMode();
    }
    // The terminal is taken over in the first frame's write.
    EnterPending = true;
    Active = true;
    return true;
}

void StartHeadless()
{
    KeepStandardDescriptorsTaken();
    Install(SIGPIPE, SIG_IGN);  // a closed reader of the report: its write fails, the work goes on
    Install(SIGXFSZ, SIG_IGN);
    Install(SIGINT, OnBreak);
    Install(SIGTERM, OnTermination);
    Install(SIGHUP, OnTermination);
    Install(SIGQUIT, OnTermination);
}

int FinishHeadless(const ProgramStop& stop)
{
    if (stop.Signal != 0) {
        Install(stop.Signal, SIG_DFL);
        raise(stop.Signal);
    }
    return stop.ExitCode;
}

void TerminalPresent()
{
    if (!Active) {
        Screen.PendingBells = 0;
        return;
    }
    if (WindowResized != 0) {
        WindowResized = 0;
        ReadWindowSize();
        InvalidatePresenter(ThePresenter);
    }
    if (ResumedFromStop != 0) {
        ResumedFromStop = 0;
        InvalidatePresenter(ThePresenter);
    }
    std::string frame;
    const bool first = EnterPending;
    if (first) frame = EnterBytes;
    EnterPending = false;
    PresentFrame(ThePresenter, Screen, frame);
    Screen.PendingBells = 0;
    WriteAll(frame);
    if (first) FinishStart();
}

void TerminalAfterInterruption()
{
    if (WindowResized != 0 || ResumedFromStop != 0) TerminalPresent();
}

int TerminalReadKey()
{
    for (;;) {
        int code;
        if (DecoderTakeKey(Decoder, code)) return code;
        if (InputEnded) return -1;
        TerminalPresent();
        ReleaseReplacedFiles();
        pollfd waits[2] = {{STDIN_FILENO, POLLIN, 0}, {WakeUpPipe[0], POLLIN, 0}};
        // A lock file held on a share is renewed while the SysOp thinks, so
        // that the other machines do not take it for left behind.
        const bool escapeWait = DecoderWaiting(Decoder);
        const int timeout = escapeWait ? EscapeWaitMilliseconds : HoldsShareLocks() ? LockRenewalMilliseconds : -1;
        const int ready = poll(waits, WakeUpPipe[0] >= 0 ? 2 : 1, timeout);
        if (ready == 0) {
            if (escapeWait) DecoderTimeout(Decoder);
            else RenewShareLocks();
            continue;
        }
        if (ready > 0 && (waits[1].revents & POLLIN) != 0) {
            DrainWakeUps();
            NoticeBreakAndSignals();
            TerminalAfterInterruption();
            continue;
        }
        unsigned char bytes[256];
        const ssize_t count = ready < 0 ? -1 : read(STDIN_FILENO, bytes, sizeof bytes);
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
            NoticeBreakAndSignals();
            TerminalAfterInterruption();
            continue;
        }
        if (count <= 0) {
            InputEnded = true;
            DecoderTimeout(Decoder);
            continue;
        }
        for (ssize_t i = 0; i < count; ++i) DecoderFeed(Decoder, bytes[i]);
    }
}

int FinishTerminal(const ProgramStop& stop)
{
    if (Active) {
        TerminalPresent();
        WriteAll(LeaveBytes);
        WriteAll(FinalScreenText(Screen, &TerminalCharacters));  // still raw: its CR LF go out as they are
        LeaveRawMode();
        Active = false;
    }
    if (stop.Signal != 0) {
        Install(stop.Signal, SIG_DFL);
        raise(stop.Signal);
    }
    return stop.ExitCode;
}

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }
