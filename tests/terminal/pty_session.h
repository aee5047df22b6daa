// Runs the real program in a pseudo-terminal of 80 x 25 and reads its screen
// through libvterm, an emulator that shares no code with the program.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <iconv.h>
#include <sys/types.h>
#include <termios.h>
#include <vterm.h>

// Generous: a wait ends as soon as what it waits for is there, so only a
// broken program ever takes this long.
inline constexpr std::chrono::milliseconds PtyTimeout{10'000};

// How the program ended.
struct ExitStatus {
    bool Ended = false;  // false: it was still running when the wait gave up (it is then killed)
    int Code = -1;       // the exit code, when it exited
    int Signal = 0;      // the signal that killed it, when one did
};

// "exit code 0", "killed by signal 15", "still running".
std::string Describe(const ExitStatus& status);

struct PtySession {
    VTerm* Terminal = nullptr;
    VTermScreen* Screen = nullptr;
    int Master = -1;
    // Kept open by the test so that the terminal's modes can still be read
    // after the program has ended, and so that the program's last bytes are
    // never lost to a hang-up.
    int Slave = -1;
    pid_t Child = -1;
    termios ModesBefore{};
    std::string Received;  // every byte the program wrote, in order
    // What the program last asked the terminal for, as libvterm saw it.
    bool CursorVisible = true;
    bool AlternateScreen = false;
    ExitStatus Status;
    // Changes to the program's environment beyond the harness's own (TERM=
    // xterm-256color, no locale variables): a value sets, none removes.
    std::vector<std::pair<std::string, std::optional<std::string>>> Environment;
    // The words after the program's name, none unless set.
    std::vector<std::string> Arguments;
    // Where the program's standard error goes instead of the terminal, if set.
    std::filesystem::path ErrorFile;
    // The terminal's character set, as iconv names it, when it is not UTF-8:
    // what the program writes is read in it, as such a terminal would.
    std::string Charset;
    iconv_t ToUtf8 = reinterpret_cast<iconv_t>(-1);

    // An empty terminal, nothing started yet.
    explicit PtySession(int columns = 80, int rows = 25);
    ~PtySession();  // kills a program still running
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;
};

// Copies the built program into `folder` as zorlacfg.exe, the way a SysOp
// unpacks it into its own folder; gives the path of the copy.
std::filesystem::path CopyProgramInto(const std::filesystem::path& folder);

// The end of a run without a terminal: the exit code (-1 when killed or
// ended by a signal), and all it wrote to standard output and error.
struct PipedRun {
    int ExitCode = -1;
    std::string Output;
    std::string Errors;
};
// Runs `program` (with `argument`, none when null) in its own folder, its
// standard input a pipe that holds `keys` and then ends, its output and
// errors kept: the program runs without a terminal. With `asUser`, wholly
// as that user and `asGroup`. Killed, with a failure, after PtyTimeout.
PipedRun RunPiped(const std::filesystem::path& program, const char* argument, const std::string& keys,
                  uid_t asUser = 0, gid_t asGroup = 0);
PipedRun RunPiped(const std::filesystem::path& program, const std::vector<std::string>& arguments, const std::string& keys,
                  uid_t asUser = 0, gid_t asGroup = 0);

// Shows `bytes` on the terminal before the program starts, as a shell would
// (the user's screen that must come back at the end).
void ShowBeforeStart(PtySession& session, std::string_view bytes);

// Starts `program` on the terminal with TERM=xterm-256color and no locale
// variables (the C locale) unless `session.Environment` says otherwise, in
// `workingDirectory`.
void StartProgram(PtySession& session, const std::filesystem::path& program,
                  const std::filesystem::path& workingDirectory);

// Types bytes at the terminal: keys, or whole escape sequences.
void SendKeys(PtySession& session, std::string_view bytes);

// Reads what the program writes until `holds` is true of the terminal or the
// program has ended (checked once more after its last bytes), or the timeout
// passes. Gives whether `holds` is true.
bool WaitUntil(PtySession& session, const std::function<bool(const PtySession&)>& holds,
               std::chrono::milliseconds timeout = PtyTimeout);
// Waits until some row starts with `text`.
bool WaitForRow(PtySession& session, std::string_view text, std::chrono::milliseconds timeout = PtyTimeout);

// Waits for the program to end, reading all it writes. A program still
// running at the timeout is killed and reported as not ended.
ExitStatus WaitForExit(PtySession& session, std::chrono::milliseconds timeout = PtyTimeout);

// Sends a signal to the program.
void SendSignal(PtySession& session, int signal);
// Closes the terminal under the program, as a dropped modem line does.
void HangUp(PtySession& session);
// Gives the terminal a new size; the program gets SIGWINCH from the kernel.
void ResizeTerminal(PtySession& session, int columns, int rows);

// Rows and columns count from 1, as on the PC screen.
// A row as UTF-8 text, trailing blanks dropped.
std::string RowText(const PtySession& session, int row);
// True when some row starts with `text`.
bool HasRow(const PtySession& session, std::string_view text);
// The first row that reads exactly `text`, or 0.
int FindRow(const PtySession& session, std::string_view text);
// The character in a cell (a blank for an empty cell).
char32_t CharAt(const PtySession& session, int column, int row);
// The colours of a cell as PC colour numbers 0 to 15 (PC order: 1 blue,
// 4 red); -1 when the cell has the terminal's default colour, -2 when it has
// a colour that is none of the sixteen.
int ForegroundAt(const PtySession& session, int column, int row);
int BackgroundAt(const PtySession& session, int column, int row);
struct CursorPlace {
    int Column = 0, Row = 0;
};
CursorPlace CursorAt(const PtySession& session);

// All rows and the cursor, for failure messages.
std::string TerminalDump(const PtySession& session);

// What the program left undone in giving the terminal back, one complaint
// a line; empty when the terminal is as it was. Call after the program ended.
std::string TerminalRestoreProblems(const PtySession& session);
