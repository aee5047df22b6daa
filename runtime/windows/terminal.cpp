// The real console on Windows: raw key input entered in one place and left
// in one place, a screen buffer of the program's own that the 80 x 25 screen
// memory is copied into cell for cell, keys from console input records,
// Ctrl-C and Ctrl-Break from the console's control handler. Input that is no
// console (a pipe, a file) is decoded as on POSIX; output that is no console
// gets the bytes an 80 x 25 ANSI terminal would get.
#include "runtime/terminal.h"

#include <algorithm>
#include <csignal>
#include <deque>
#include <string>
#include <windows.h>

#include "runtime/console.h"
#include "runtime/cp437.h"
#include "runtime/interrupts.h"
#include "runtime/key_decoder.h"
#include "runtime/presenter.h"
#include "runtime/share_lock_rules.h"
#include "runtime/windows/share_lock.h"
#include "runtime/windows/system_text.h"
#include "runtime/windows/wake_up.h"

constexpr DWORD EscapeWaitMilliseconds = 50;

static bool Active = false;

// Input: the console's records, or bytes from a reader thread.
static HANDLE Input = INVALID_HANDLE_VALUE;
static bool InputIsConsole = false;
static DWORD OriginalInputMode = 0;
static std::deque<int> ConsoleKeys;
static KeyDecoder Decoder;
static bool InputEnded = false;
static HANDLE BytesArrived = nullptr;
static CRITICAL_SECTION ArrivedLock;
static std::string Arrived;
static bool ArrivedEnd = false;

// Output: the program's own screen buffer, or an ANSI stream.
static HANDLE Output = INVALID_HANDLE_VALUE;
static bool OutputIsConsole = false;
static HANDLE ProgramBuffer = INVALID_HANDLE_VALUE;
static std::array<std::uint8_t, ScreenBytes> Drawn{};
static bool DrawnValid = false;
static int DrawnShape = -1;
static SHORT WindowLeft = 0, WindowTop = 0, WindowColumns = 0, WindowRows = 0;
static bool TooSmallShown = false;
static Presenter ThePresenter;
static int DrawnTop = 1;  // the screen row on the window's first row

static HANDLE Finished = nullptr;  // set once the console is given back

static void WriteStream(const std::string& bytes)
{
    const char* at = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        DWORD written = 0;
        if (!WriteFile(Output, at, static_cast<DWORD>(left), &written, nullptr) || written == 0) return;  // gone: nothing more can be shown
        at += written;
        left -= written;
    }
}

static void EnterRawMode()
{
    // No line input and no echo; Ctrl-C still goes to the control handler;
    // window size changes arrive as input records. Mouse and VT input off:
    // keys come as key records.
    if (!InputIsConsole) return;
    DWORD raw = OriginalInputMode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_MOUSE_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT);
    raw |= ENABLE_PROCESSED_INPUT | ENABLE_WINDOW_INPUT;
    SetConsoleMode(Input, raw);
}

// Every mode changed, undone: on each end, and from the crash filter.
static void GiveConsoleBack()
{
    if (InputIsConsole) SetConsoleMode(Input, OriginalInputMode);
    if (OutputIsConsole && ProgramBuffer != INVALID_HANDLE_VALUE) SetConsoleActiveScreenBuffer(Output);
}

static LONG WINAPI OnCrash(EXCEPTION_POINTERS*)
{
    GiveConsoleBack();
    return EXCEPTION_CONTINUE_SEARCH;
}

static BOOL WINAPI OnControl(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        BreakRequested = 1;
        SetEvent(WakeUpEvent());
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        // The process ends when this returns: first let the program stop and
        // give the console back.
        TerminationSignal = SIGTERM;
        SetEvent(WakeUpEvent());
        if (Finished != nullptr) WaitForSingleObject(Finished, 4000);
        return TRUE;
    default: return FALSE;
    }
}

static DWORD WINAPI ReadInputBytes(LPVOID)
{
    char bytes[256];
    for (;;) {
        DWORD count = 0;
        const bool read = ReadFile(Input, bytes, sizeof bytes, &count, nullptr);
        EnterCriticalSection(&ArrivedLock);
        if (read && count > 0) Arrived.append(bytes, count);
        else ArrivedEnd = true;
        LeaveCriticalSection(&ArrivedLock);
        SetEvent(BytesArrived);
        if (!read || count == 0) return 0;
    }
}

static void StartByteInput()
{
    InitializeCriticalSection(&ArrivedLock);
    BytesArrived = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (Input == INVALID_HANDLE_VALUE || Input == nullptr) {
        ArrivedEnd = true;
        return;
    }
    const HANDLE reader = CreateThread(nullptr, 0, ReadInputBytes, nullptr, 0, nullptr);
    if (reader == nullptr) ArrivedEnd = true;
    else CloseHandle(reader);
}

static void StartProgramBuffer()
{
    CONSOLE_SCREEN_BUFFER_INFO user{};
    GetConsoleScreenBufferInfo(Output, &user);
    ProgramBuffer = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                              CONSOLE_TEXTMODE_BUFFER, nullptr);
    if (ProgramBuffer == INVALID_HANDLE_VALUE) return;
    // As big as the user's window, so that the window shows it without scrolling.
    const COORD size{static_cast<SHORT>(user.srWindow.Right - user.srWindow.Left + 1),
                     static_cast<SHORT>(user.srWindow.Bottom - user.srWindow.Top + 1)};
    if (size.X > 0 && size.Y > 0) SetConsoleScreenBufferSize(ProgramBuffer, size);
    SetConsoleActiveScreenBuffer(ProgramBuffer);
}

bool StartTerminal()
{
    ConsoleKeys.clear();
    Decoder = KeyDecoder{};
    InputEnded = false;
    DrawnValid = false;
    DrawnShape = -1;
    TooSmallShown = false;
    ThePresenter = Presenter{};
    DrawnTop = 1;
    Finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnControl, TRUE);
    SetUnhandledExceptionFilter(OnCrash);

    Input = GetStdHandle(STD_INPUT_HANDLE);
    InputIsConsole = Input != INVALID_HANDLE_VALUE && Input != nullptr && GetConsoleMode(Input, &OriginalInputMode);
    if (InputIsConsole) EnterRawMode();
    else StartByteInput();

    Output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD outputMode = 0;
    OutputIsConsole = Output != INVALID_HANDLE_VALUE && Output != nullptr && GetConsoleMode(Output, &outputMode);
    if (OutputIsConsole) StartProgramBuffer();
    if (OutputIsConsole && ProgramBuffer == INVALID_HANDLE_VALUE) OutputIsConsole = false;
    if (!OutputIsConsole) WriteStream(TerminalEnterBytes());
    Active = true;
    return true;
}

static void ShowTooSmall()
{
    if (TooSmallShown) return;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(ProgramBuffer, &info);
    const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
    DWORD done = 0;
    FillConsoleOutputCharacterW(ProgramBuffer, L' ', cells, {0, 0}, &done);
    FillConsoleOutputAttribute(ProgramBuffer, DefaultAttribute, cells, {0, 0}, &done);
    const std::wstring message = L"This program needs a console window of at least 80 x 20 (this one is " +
                                 std::to_wstring(WindowColumns) + L" x " + std::to_wstring(WindowRows) +
                                 L"). Ctrl-C quits.";
    const COORD at{WindowLeft, WindowTop};
    WriteConsoleOutputCharacterW(ProgramBuffer, message.c_str(), static_cast<DWORD>(message.size()), at, &done);
    SetConsoleCursorPosition(ProgramBuffer, at);
    TooSmallShown = true;
    DrawnValid = false;
}

static void ReadWindow()
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(ProgramBuffer, &info)) return;
    const SHORT columns = static_cast<SHORT>(info.srWindow.Right - info.srWindow.Left + 1);
    const SHORT rows = static_cast<SHORT>(info.srWindow.Bottom - info.srWindow.Top + 1);
    if (columns != WindowColumns || rows != WindowRows || info.srWindow.Left != WindowLeft || info.srWindow.Top != WindowTop) {
        WindowColumns = columns;
        WindowRows = rows;
        WindowLeft = info.srWindow.Left;
        WindowTop = info.srWindow.Top;
        DrawnValid = false;
        TooSmallShown = false;
    }
}

// The cells go to the console as they are: a PC attribute is a console
// attribute, and each character is its code page 437 glyph.
static void DrawOnConsole()
{
    ReadWindow();
    if (WindowColumns < ScreenColumns || WindowRows < FewestTerminalRows) {
        ShowTooSmall();
        return;
    }
    // A window shorter than the screen shows the rows that hold the cursor,
    // moving only when the cursor leaves it, as on a terminal.
    const int shownRows = (std::min)(static_cast<int>(WindowRows), ScreenRows);
    const int top = ViewportTop(DrawnTop, Screen.Row, shownRows);
    if (top != DrawnTop) {
        DrawnTop = top;
        DrawnValid = false;
    }
    const std::array<std::uint8_t, ScreenBytes> cells = CellsInOrder(Screen);
    if (!DrawnValid || cells != Drawn) {
        static std::array<wchar_t, 256> glyphs{};
        if (glyphs[65] == 0)
            for (int byte = 0; byte < 256; ++byte) glyphs[byte] = WideFromUtf8(Cp437Glyph(static_cast<std::uint8_t>(byte)))[0];
        CHAR_INFO frame[ScreenColumns * ScreenRows];
        for (int cell = 0; cell < ScreenColumns * ScreenRows; ++cell) {
            frame[cell].Char.UnicodeChar = glyphs[cells[cell * 2]];
            frame[cell].Attributes = cells[cell * 2 + 1];
        }
        SMALL_RECT region{WindowLeft, WindowTop, static_cast<SHORT>(WindowLeft + ScreenColumns - 1),
                          static_cast<SHORT>(WindowTop + shownRows - 1)};
        WriteConsoleOutputW(ProgramBuffer, frame, {ScreenColumns, ScreenRows}, {0, static_cast<SHORT>(DrawnTop - 1)},
                            &region);
        Drawn = cells;
        DrawnValid = true;
    }
    for (int bell = 0; bell < Screen.PendingBells; ++bell) {
        DWORD written = 0;
        WriteConsoleW(ProgramBuffer, L"\a", 1, &written, nullptr);
    }
    const int column = Screen.Column < 1 ? 1 : Screen.Column > ScreenColumns ? ScreenColumns : Screen.Column;
    const int row = Screen.Row < 1 ? 1 : Screen.Row > ScreenRows ? ScreenRows : Screen.Row;
    SetConsoleCursorPosition(ProgramBuffer,
                             {static_cast<SHORT>(WindowLeft + column - 1), static_cast<SHORT>(WindowTop + row - DrawnTop)});
    const int shape = static_cast<int>(Screen.Shape);
    if (shape != DrawnShape) {
        // The console's own sizes: its usual underline, a full cell, none.
        CONSOLE_CURSOR_INFO cursor{};
        cursor.dwSize = Screen.Shape == CursorShape::Block ? 100 : 25;
        cursor.bVisible = Screen.Shape != CursorShape::Hidden;
        SetConsoleCursorInfo(ProgramBuffer, &cursor);
        DrawnShape = shape;
    }
}

void TerminalPresent()
{
    if (!Active) {
        Screen.PendingBells = 0;
        return;
    }
    if (WindowResized != 0) {
        WindowResized = 0;
        DrawnValid = false;
        TooSmallShown = false;
        InvalidatePresenter(ThePresenter);
    }
    if (OutputIsConsole) {
        DrawOnConsole();
    } else {
        std::string frame;
        PresentFrame(ThePresenter, Screen, frame);
        WriteStream(frame);
    }
    Screen.PendingBells = 0;
}

void TerminalAfterInterruption()
{
    if (WindowResized != 0) TerminalPresent();
}

// The PC scan codes of the keys without a character that the program knows.
static int ScanCodeOf(WORD virtualKey)
{
    switch (virtualKey) {
    case VK_UP: return 72;
    case VK_DOWN: return 80;
    case VK_LEFT: return 75;
    case VK_RIGHT: return 77;
    case VK_HOME: return 71;
    case VK_END: return 79;
    case VK_PRIOR: return 73;
    case VK_NEXT: return 81;
    case VK_INSERT: return 82;
    case VK_DELETE: return 83;
    default: break;
    }
    if (virtualKey >= VK_F1 && virtualKey <= VK_F10) return 59 + (virtualKey - VK_F1);
    return 0;  // Shift, Ctrl, Alt and the rest: no key of their own
}

static void TakeKeyRecord(const KEY_EVENT_RECORD& key)
{
    if (!key.bKeyDown) return;
    for (WORD repeat = 0; repeat < (key.wRepeatCount > 0 ? key.wRepeatCount : 1); ++repeat) {
        const wchar_t character = key.uChar.UnicodeChar;
        if (character != 0) {
            if (character < 0x80) {
                ConsoleKeys.push_back(character == 127 ? 8 : character);  // Ctrl-Backspace is Backspace too
            } else {
                // A glyph that code page 437 keeps on a control byte would act
                // as that control key: no typed character.
                const int byte = Cp437FromCodePoint(character);
                if (byte >= 0x80) ConsoleKeys.push_back(byte);
            }
        } else if (key.wVirtualKeyCode == VK_ESCAPE) {
            // Wine's console gives a lone Escape without its character.
            ConsoleKeys.push_back(27);
        } else if (const int scanCode = ScanCodeOf(key.wVirtualKeyCode)) {
            ConsoleKeys.push_back(0);
            ConsoleKeys.push_back(scanCode);
        }
    }
}

// A lock file held on a share is renewed while the SysOp thinks, so that
// the other machines do not take it for left behind.
static DWORD KeyWaitLimit() { return HoldsShareLocks() ? LockRenewalMilliseconds : INFINITE; }

static int ReadConsoleKey()
{
    for (;;) {
        if (!ConsoleKeys.empty()) {
            const int code = ConsoleKeys.front();
            ConsoleKeys.pop_front();
            return code;
        }
        TerminalPresent();
        if (!WaitOrNotice(Input, KeyWaitLimit())) {
            RenewShareLocks();
            continue;
        }
        INPUT_RECORD records[64];
        DWORD count = 0;
        if (!ReadConsoleInputW(Input, records, 64, &count)) return -1;  // the console is gone
        for (DWORD i = 0; i < count; ++i) {
            if (records[i].EventType == KEY_EVENT) TakeKeyRecord(records[i].Event.KeyEvent);
            else if (records[i].EventType == WINDOW_BUFFER_SIZE_EVENT) WindowResized = 1;
        }
    }
}

static int ReadByteKey()
{
    for (;;) {
        int code;
        if (DecoderTakeKey(Decoder, code)) return code;
        if (InputEnded) return -1;
        TerminalPresent();
        EnterCriticalSection(&ArrivedLock);
        const std::string bytes = std::move(Arrived);
        Arrived.clear();
        const bool ended = ArrivedEnd;
        LeaveCriticalSection(&ArrivedLock);
        for (const char byte : bytes) DecoderFeed(Decoder, static_cast<std::uint8_t>(byte));
        if (!bytes.empty()) continue;
        if (ended) {
            InputEnded = true;
            DecoderTimeout(Decoder);
            continue;
        }
        const bool escapeWait = DecoderWaiting(Decoder);
        if (WaitOrNotice(BytesArrived, escapeWait ? EscapeWaitMilliseconds : KeyWaitLimit())) continue;
        if (escapeWait) DecoderTimeout(Decoder);
        else RenewShareLocks();
    }
}

void StartHeadless() { SetConsoleCtrlHandler(OnControl, TRUE); }

int FinishHeadless(const ProgramStop& stop)
{
    SetConsoleCtrlHandler(OnControl, FALSE);
    return stop.ExitCode;
}

int TerminalReadKey() { return InputIsConsole ? ReadConsoleKey() : ReadByteKey(); }

int FinishTerminal(const ProgramStop& stop)
{
    if (Active) {
        TerminalPresent();
        const std::string finalText = FinalScreenText(Screen);
        if (OutputIsConsole) {
            // Blanked first: a console that draws on a terminal of its own
            // (wine's) may leave the last buffer shown instead of repainting.
            CONSOLE_SCREEN_BUFFER_INFO info{};
            GetConsoleScreenBufferInfo(ProgramBuffer, &info);
            DWORD done = 0;
            const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
            FillConsoleOutputCharacterW(ProgramBuffer, L' ', cells, {0, 0}, &done);
            FillConsoleOutputAttribute(ProgramBuffer, DefaultAttribute, cells, {0, 0}, &done);
            SetConsoleCursorPosition(ProgramBuffer, {0, 0});
            // The user's own screen buffer comes back, with the program's
            // last rows written below what it showed.
            SetConsoleActiveScreenBuffer(Output);
            const std::wstring text = WideFromUtf8(finalText);
            DWORD written = 0;
            WriteConsoleW(Output, text.c_str(), static_cast<DWORD>(text.size()), &written, nullptr);
            CloseHandle(ProgramBuffer);
            ProgramBuffer = INVALID_HANDLE_VALUE;
        } else {
            WriteStream(TerminalLeaveBytes());
            WriteStream(finalText);
        }
        if (InputIsConsole) SetConsoleMode(Input, OriginalInputMode);
        SetConsoleCtrlHandler(OnControl, FALSE);
        Active = false;
    }
    if (Finished != nullptr) SetEvent(Finished);
    // Windows has no signal to raise again: the exit code tells the end.
    return stop.ExitCode;
}

bool StandardOutputIsTerminal()
{
    DWORD mode = 0;
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    return output != INVALID_HANDLE_VALUE && output != nullptr && GetConsoleMode(output, &mode);
}
