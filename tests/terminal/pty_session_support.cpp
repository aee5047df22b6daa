// The pseudo-terminal harness: the program runs on a real pty, its bytes go
// through libvterm, and the tests read cells, colours, cursor and modes.
#include "pty_session.h"
#include "scripted_run.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <thread>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <grp.h>
#include <utmp.h>

#include <gtest/gtest.h>

namespace {

// How long one poll waits for output before the harness looks whether the
// program has ended; output itself wakes the poll at once.
constexpr int PollSliceMilliseconds = 20;

int OnTerminalProperty(VTermProp property, VTermValue* value, void* user)
{
    auto& session = *static_cast<PtySession*>(user);
    if (property == VTERM_PROP_CURSORVISIBLE) session.CursorVisible = value->boolean;
    if (property == VTERM_PROP_ALTSCREEN) session.AlternateScreen = value->boolean;
    return 1;
}

// The emulator's answers to queries (cursor position, device attributes) go
// back to the program, as a real terminal's do.
void OnTerminalOutput(const char* bytes, std::size_t size, void* user)
{
    auto& session = *static_cast<PtySession*>(user);
    if (session.Master < 0) return;
    while (size > 0) {
        const ssize_t written = write(session.Master, bytes, size);
        if (written <= 0) return;  // a full pty only loses an answer nobody waits for
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
}

const VTermScreenCallbacks ScreenCallbacks = [] {
    VTermScreenCallbacks callbacks{};
    callbacks.settermprop = OnTerminalProperty;
    return callbacks;
}();

void SetFlag(int fd, int flag)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | flag);
}

void SetCloseOnExec(int fd)
{
    fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

// The emulator reads UTF-8; bytes of a set of one byte a character are
// turned into it one at a time, so a read may end anywhere.
std::string ShownAsUtf8(PtySession& session, std::string_view bytes)
{
    if (session.Charset.empty()) return std::string(bytes);
    if (session.ToUtf8 == reinterpret_cast<iconv_t>(-1)) session.ToUtf8 = iconv_open("UTF-8", session.Charset.c_str());
    if (session.ToUtf8 == reinterpret_cast<iconv_t>(-1)) return std::string(bytes);
    std::string shown;
    for (char byte : bytes) {
        char in = byte;
        char out[8];
        char* inAt = &in;
        char* outAt = out;
        std::size_t inLeft = 1, outLeft = sizeof out;
        if (iconv(session.ToUtf8, &inAt, &inLeft, &outAt, &outLeft) == static_cast<std::size_t>(-1))
            shown += "?";
        else
            shown.append(out, static_cast<std::size_t>(outAt - out));
    }
    return shown;
}

// Takes whatever the program has written so far, without waiting.
void Pump(PtySession& session)
{
    if (session.Master < 0) return;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(session.Master, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;  // EAGAIN: nothing more now; EIO: the slave side is gone
        session.Received.append(buffer, static_cast<std::size_t>(got));
        const std::string shown = ShownAsUtf8(session, std::string_view(buffer, static_cast<std::size_t>(got)));
        vterm_input_write(session.Terminal, shown.data(), shown.size());
    }
}

// Records the end of the program once it has happened; true when it has.
bool NoteExit(PtySession& session)
{
    if (session.Status.Ended) return true;
    if (session.Child <= 0) return false;
    int status = 0;
    if (waitpid(session.Child, &status, WNOHANG) != session.Child) return false;
    session.Child = -1;  // reaped: the number may belong to another process from now on
    session.Status.Ended = true;
    if (WIFEXITED(status)) session.Status.Code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) session.Status.Signal = WTERMSIG(status);
    return true;
}

void KillChild(PtySession& session)
{
    if (session.Child <= 0) return;
    kill(session.Child, SIGKILL);
    waitpid(session.Child, nullptr, 0);
    session.Child = -1;
}

VTermScreenCell CellAt(const PtySession& session, int column, int row)
{
    VTermScreenCell cell{};
    vterm_screen_get_cell(session.Screen, VTermPos{row - 1, column - 1}, &cell);
    return cell;
}

int TerminalColumns(const PtySession& session)
{
    int rows = 0, columns = 0;
    vterm_get_size(session.Terminal, &rows, &columns);
    return columns;
}

int TerminalRows(const PtySession& session)
{
    int rows = 0, columns = 0;
    vterm_get_size(session.Terminal, &rows, &columns);
    return rows;
}

void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// ANSI colour order is PC order with red and blue swapped (bits 0 and 2).
int AnsiToPc(int ansi)
{
    return (ansi & 0b1010) | ((ansi & 1) << 2) | ((ansi & 4) >> 2);
}

bool SameRgb(const VTermColor& a, const VTermColor& b)
{
    return a.rgb.red == b.rgb.red && a.rgb.green == b.rgb.green && a.rgb.blue == b.rgb.blue;
}

// libvterm 0.1.4 keeps SGR 30-37 and 90-97 as palette indexes, but a colour
// given as 256-colour or RGB arrives otherwise: those are matched against the
// emulator's own sixteen colours.
int PcColour(const PtySession& session, VTermColor colour, bool isDefault)
{
    if (isDefault) return -1;
    if (VTERM_COLOR_IS_INDEXED(&colour) && colour.indexed.idx < 16) return AnsiToPc(colour.indexed.idx);
    vterm_screen_convert_color_to_rgb(session.Screen, &colour);
    VTermState* state = vterm_obtain_state(session.Terminal);
    for (int ansi = 0; ansi < 16; ++ansi) {
        VTermColor entry;
        vterm_state_get_palette_color(state, ansi, &entry);
        vterm_screen_convert_color_to_rgb(session.Screen, &entry);
        if (SameRgb(entry, colour)) return AnsiToPc(ansi);
    }
    return -2;
}

std::string Octal(unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%#o", value);
    return text;
}

}  // namespace

std::string Describe(const ExitStatus& status)
{
    if (!status.Ended) return "still running";
    if (status.Signal != 0) return "killed by signal " + std::to_string(status.Signal) + " (" + strsignal(status.Signal) + ")";
    return "exit code " + std::to_string(status.Code);
}

PtySession::PtySession(int columns, int rows)
{
    Terminal = vterm_new(rows, columns);
    vterm_set_utf8(Terminal, 1);
    vterm_output_set_callback(Terminal, OnTerminalOutput, this);
    Screen = vterm_obtain_screen(Terminal);
    // Without this libvterm draws the alternate screen over the main one, and
    // the user's screen could never be seen to come back.
    vterm_screen_enable_altscreen(Screen, 1);
    vterm_screen_set_callbacks(Screen, &ScreenCallbacks, this);
    vterm_screen_reset(Screen, 1);
}

PtySession::~PtySession()
{
    KillChild(*this);
    if (ToUtf8 != reinterpret_cast<iconv_t>(-1)) iconv_close(ToUtf8);
    if (Master >= 0) close(Master);
    if (Slave >= 0) close(Slave);
    vterm_free(Terminal);
}

std::filesystem::path CopyProgramInto(const std::filesystem::path& folder)
{
    const std::filesystem::path copy = folder / "zorlacfg.exe";
    std::filesystem::copy_file(ZORLACFG_BINARY, copy, std::filesystem::copy_options::overwrite_existing);
    return copy;
}

void ShowBeforeStart(PtySession& session, std::string_view bytes)
{
    vterm_input_write(session.Terminal, bytes.data(), bytes.size());
}

void StartProgram(PtySession& session, const std::filesystem::path& program,
                  const std::filesystem::path& workingDirectory)
{
    winsize size{};
    size.ws_col = static_cast<unsigned short>(TerminalColumns(session));
    size.ws_row = static_cast<unsigned short>(TerminalRows(session));
    // The kernel's default modes (echo, line editing, signals) are the ones a
    // login shell hands over; the program must give exactly these back.
    if (openpty(&session.Master, &session.Slave, nullptr, nullptr, &size) != 0) {
        ADD_FAILURE() << "openpty: " << std::strerror(errno);
        return;
    }
    tcgetattr(session.Slave, &session.ModesBefore);

    const pid_t child = fork();
    if (child == 0) {
        close(session.Master);
        login_tty(session.Slave);  // own session, the pty as its controlling terminal and stdio
        // A test runner may have set these; the program must start as from a shell.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int signal : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGWINCH, SIGTSTP, SIGCHLD})
            std::signal(signal, SIG_DFL);
        setenv("TERM", "xterm-256color", 1);
        for (const char* name : {"LINES", "COLUMNS", "LC_ALL", "LC_CTYPE", "LANG", "LOCPATH"}) unsetenv(name);
        for (const auto& [name, value] : session.Environment) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        if (!session.ErrorFile.empty()) {
            const int error = open(session.ErrorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (error >= 0) dup2(error, STDERR_FILENO);
            if (error > STDERR_FILENO) close(error);
        }
        if (chdir(workingDirectory.c_str()) != 0) std::perror("chdir");
        const std::string path = program.string();
        std::vector<char*> words = {const_cast<char*>(path.c_str())};
        for (const std::string& argument : session.Arguments) words.push_back(const_cast<char*>(argument.c_str()));
        words.push_back(nullptr);
        execv(path.c_str(), words.data());
        std::perror("exec");  // shows on the pty, so it appears in the dump
        _exit(127);
    }
    if (child < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        return;
    }
    session.Child = child;
    SetFlag(session.Master, O_NONBLOCK);
    SetCloseOnExec(session.Master);
    SetCloseOnExec(session.Slave);
}

void SendKeys(PtySession& session, std::string_view bytes)
{
    const auto deadline = std::chrono::steady_clock::now() + PtyTimeout;
    while (!bytes.empty() && session.Master >= 0) {
        const ssize_t written = write(session.Master, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (written < 0 && errno != EAGAIN && errno != EINTR) break;
        if (std::chrono::steady_clock::now() > deadline) break;
        // The pty is full: the program may be blocked writing to us, so read.
        pollfd wait{session.Master, POLLOUT | POLLIN, 0};
        poll(&wait, 1, PollSliceMilliseconds);
        Pump(session);
    }
    if (!bytes.empty()) ADD_FAILURE() << "could not type " << bytes.size() << " bytes";
}

bool WaitUntil(PtySession& session, const std::function<bool(const PtySession&)>& holds,
               std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Whatever an ended program wrote is in the pty already, so the pump
        // after noticing its end sees all of its bytes.
        const bool ended = NoteExit(session);
        Pump(session);
        if (holds(session)) return true;
        if (ended) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd wait{session.Master, POLLIN, 0};
        poll(&wait, 1, static_cast<int>(std::min<long long>(left.count(), PollSliceMilliseconds)));
    }
}

bool WaitForRow(PtySession& session, std::string_view text, std::chrono::milliseconds timeout)
{
    const std::string wanted(text);
    return WaitUntil(session, [&](const PtySession& s) { return HasRow(s, wanted); }, timeout);
}

ExitStatus WaitForExit(PtySession& session, std::chrono::milliseconds timeout)
{
    if (!WaitUntil(session, [](const PtySession& s) { return s.Status.Ended; }, timeout)) {
        KillChild(session);
        session.Status = ExitStatus{};
    }
    return session.Status;
}

void SendSignal(PtySession& session, int signal)
{
    if (session.Child > 0) kill(session.Child, signal);
}

void HangUp(PtySession& session)
{
    Pump(session);
    if (session.Master >= 0) close(session.Master);
    session.Master = -1;
}

void ResizeTerminal(PtySession& session, int columns, int rows)
{
    Pump(session);  // bytes written for the old size are read at the old size
    vterm_set_size(session.Terminal, rows, columns);
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    if (session.Master >= 0) ioctl(session.Master, TIOCSWINSZ, &size);
}

std::string RowText(const PtySession& session, int row)
{
    std::string text;
    for (int column = 1; column <= TerminalColumns(session); ++column) {
        const VTermScreenCell cell = CellAt(session, column, row);
        if (cell.chars[0] == static_cast<uint32_t>(-1)) continue;  // right half of a wide character
        if (cell.chars[0] == 0) {
            text += ' ';
            continue;
        }
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) AppendUtf8(text, cell.chars[i]);
    }
    const std::size_t end = text.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

bool HasRow(const PtySession& session, std::string_view text)
{
    for (int row = 1; row <= TerminalRows(session); ++row)
        if (RowText(session, row).starts_with(text)) return true;
    return false;
}

int FindRow(const PtySession& session, std::string_view text)
{
    for (int row = 1; row <= TerminalRows(session); ++row)
        if (RowText(session, row) == text) return row;
    return 0;
}

char32_t CharAt(const PtySession& session, int column, int row)
{
    const VTermScreenCell cell = CellAt(session, column, row);
    return cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
}

int ForegroundAt(const PtySession& session, int column, int row)
{
    const VTermScreenCell cell = CellAt(session, column, row);
    return PcColour(session, cell.fg, VTERM_COLOR_IS_DEFAULT_FG(&cell.fg));
}

int BackgroundAt(const PtySession& session, int column, int row)
{
    const VTermScreenCell cell = CellAt(session, column, row);
    return PcColour(session, cell.bg, VTERM_COLOR_IS_DEFAULT_BG(&cell.bg));
}

CursorPlace CursorAt(const PtySession& session)
{
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(session.Terminal), &position);
    return CursorPlace{position.col + 1, position.row + 1};
}

std::string TerminalDump(const PtySession& session)
{
    std::ostringstream dump;
    dump << "\n";
    for (int row = 1; row <= TerminalRows(session); ++row) {
        char number[16];
        std::snprintf(number, sizeof number, "%2d|", row);
        dump << number << RowText(session, row) << "\n";
    }
    const CursorPlace cursor = CursorAt(session);
    dump << "cursor at column " << cursor.Column << ", row " << cursor.Row
         << (session.CursorVisible ? ", visible" : ", hidden")
         << (session.AlternateScreen ? "; alternate screen" : "; main screen") << "; program "
         << Describe(session.Status) << "; " << session.Received.size() << " bytes received\n";
    return dump.str();
}

std::string TerminalRestoreProblems(const PtySession& session)
{
    std::string problems;
    const auto complain = [&](const std::string& problem) { problems += problem + "\n"; };

    termios now{};
    if (session.Slave < 0 || tcgetattr(session.Slave, &now) != 0) {
        complain("the terminal's modes cannot be read");
    } else {
        if (!(now.c_lflag & ECHO)) complain("echo is still off");
        if (!(now.c_lflag & ICANON)) complain("line editing (ICANON) is still off");
        const termios& before = session.ModesBefore;
        if (now.c_iflag != before.c_iflag) complain("input modes " + Octal(now.c_iflag) + ", were " + Octal(before.c_iflag));
        if (now.c_oflag != before.c_oflag) complain("output modes " + Octal(now.c_oflag) + ", were " + Octal(before.c_oflag));
        if (now.c_cflag != before.c_cflag) complain("control modes " + Octal(now.c_cflag) + ", were " + Octal(before.c_cflag));
        if (now.c_lflag != before.c_lflag) complain("local modes " + Octal(now.c_lflag) + ", were " + Octal(before.c_lflag));
        if (std::memcmp(now.c_cc, before.c_cc, sizeof now.c_cc) != 0) complain("control characters changed");
    }

    // libvterm brings cursor visibility back with the main screen by itself;
    // xterm does not, so the program must ask for it in so many bytes.
    const std::string& bytes = session.Received;
    const std::size_t entered = bytes.rfind("\x1b[?1049h");
    if (entered == std::string::npos) {
        complain("the alternate screen was never entered");
    } else {
        if (bytes.find("\x1b[?1049l", entered) == std::string::npos) complain("no ESC[?1049l after the last ESC[?1049h");
        if (bytes.find("\x1b[?25h", entered) == std::string::npos) complain("no ESC[?25h after the last ESC[?1049h");
    }
    const std::size_t hidden = bytes.rfind("\x1b[?25l");
    if (hidden != std::string::npos && bytes.find("\x1b[?25h", hidden) == std::string::npos)
        complain("the last word on the cursor was ESC[?25l");
    if (session.AlternateScreen) complain("the terminal still shows the alternate screen");
    if (!session.CursorVisible) complain("the cursor is still hidden");

    VTermState* state = vterm_obtain_state(session.Terminal);
    VTermValue foreground{}, background{}, blink{};
    vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &foreground);
    vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &background);
    vterm_state_get_penattr(state, VTERM_ATTR_BLINK, &blink);
    if (!VTERM_COLOR_IS_DEFAULT_FG(&foreground.color)) complain("the foreground colour is not the default");
    if (!VTERM_COLOR_IS_DEFAULT_BG(&background.color)) complain("the background colour is not the default");
    if (blink.boolean) complain("blinking is still on");
    return problems;
}

PipedRun RunPiped(const std::filesystem::path& program, const char* argument, const std::string& keys, uid_t asUser,
                  gid_t asGroup)
{
    std::vector<std::string> arguments;
    if (argument != nullptr) arguments.push_back(argument);
    return RunPiped(program, arguments, keys, asUser, asGroup);
}

PipedRun RunPiped(const std::filesystem::path& program, const std::vector<std::string>& arguments, const std::string& keys,
                  uid_t asUser, gid_t asGroup)
{
    std::vector<char*> words = {const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) words.push_back(const_cast<char*>(argument.c_str()));
    words.push_back(nullptr);
    PipedRun run;
    TempDir capture;
    const std::filesystem::path output = capture.Path / "out", errors = capture.Path / "err";
    int keyPipe[2];
    if (pipe(keyPipe) != 0) {
        ADD_FAILURE() << "pipe";
        return run;
    }
    const pid_t child = fork();
    if (child == 0) {
        dup2(keyPipe[0], STDIN_FILENO);
        close(keyPipe[0]);
        close(keyPipe[1]);
        const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        if (chdir(program.parent_path().c_str()) != 0) _exit(126);
        if (asUser != 0 && (setgroups(0, nullptr) != 0 || setgid(asGroup) != 0 || setuid(asUser) != 0)) _exit(126);
        setenv("TERM", "xterm-256color", 1);
        execv(program.c_str(), words.data());
        _exit(127);
    }
    close(keyPipe[0]);
    if (!keys.empty() && write(keyPipe[1], keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
        ADD_FAILURE() << "could not send the keys";
    close(keyPipe[1]);
    const auto giveUp = std::chrono::steady_clock::now() + PtyTimeout;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) != child) {
        if (std::chrono::steady_clock::now() > giveUp) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            ADD_FAILURE() << "still running after its input ended";
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (WIFEXITED(status)) run.ExitCode = WEXITSTATUS(status);
    run.Output = ReadFileBytes(output);
    run.Errors = ReadFileBytes(errors);
    return run;
}
