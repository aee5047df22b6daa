// The display writer: walks a text onto the console, turning the host game's
// colour codes, form feed, tab and a small set of ANSI sequences into actions.
#include "console/display_writer.h"

#include <charconv>
#include <cstddef>
#include <string_view>

#include "runtime/console.h"
#include "runtime/failure.h"

static constexpr char FormFeed = 12;
static constexpr char Tab = 9;
static constexpr char Escape = 27;
static constexpr char CarriageReturn = 13;
static constexpr char ShiftOut = 14;
static constexpr char Backquote = '`';

// ANSI colour index (black, red, green, yellow, blue, magenta, cyan, white)
// to the PC colour number.
static constexpr int NormalColours[8] = {0, 4, 2, 6, 1, 5, 3, 7};
static constexpr int BrightColours[8] = {8, 12, 10, 14, 9, 13, 11, 15};

static constexpr char SequenceEnders[] = {ShiftOut, 'A', 'B', 'C', 'D', 'H', 'J', 'K', 'f', 'k', 'm', 's', 'u'};

static constexpr int BlinkBit = 128;

// The walk's state. The gathering flags and the modes belong to one walk;
// CurrentColour and the stored cursor live for the whole run.
static bool CollectingSequence;
static bool EscapeJustSeen;
static Text SequenceText;
static bool BoldMode;
static bool BlinkMode;
// Per-sequence flags: on only while one "J" or "m" sequence runs.
static bool ResetSeen;
static bool AnyEffect;
static bool ForegroundGiven;
static bool BackgroundGiven;
static int CurrentColour;
static int SavedColumn;
static int SavedRow;
static HeldOutput HeldAbove;

void SetHeldOutput(HeldOutput held) { HeldAbove = held; }

// The holder takes back its hook as it draws, before the lines go through
// the writer, so that they do not come back here.
static void DrawHeldOutput()
{
    if (HeldAbove.Draw != nullptr) HeldAbove.Draw();
}

void InitDisplayWriter()
{
    if (HeldAbove.Forget != nullptr) HeldAbove.Forget();
    CollectingSequence = false;
    EscapeJustSeen = false;
    SequenceText.clear();
    BoldMode = false;
    BlinkMode = false;
    ResetSeen = false;
    AnyEffect = false;
    ForegroundGiven = false;
    BackgroundGiven = false;
    CurrentColour = 0;
    SavedColumn = 0;
    SavedRow = 0;
}

static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

static bool IsSequenceEnder(char c)
{
    for (char ender : SequenceEnders)
        if (c == ender) return true;
    return false;
}

// The character at 1-based `position` of the sequence, or 0 past its end.
static char SequenceAt(const Text& sequence, std::size_t position)
{
    return position >= 1 && position <= sequence.size() ? sequence[position - 1] : '\0';
}

// A count of one or two digits at `position`; 1 when no digit stands there.
// `digits` gets how many characters the count took (0 for none).
static int ReadCount(const Text& sequence, std::size_t position, std::size_t& digits)
{
    const char first = SequenceAt(sequence, position);
    if (!IsDigit(first)) {
        digits = 0;
        return 1;
    }
    const char second = SequenceAt(sequence, position + 1);
    if (!IsDigit(second)) {
        digits = 1;
        return first - '0';
    }
    digits = 2;
    return (first - '0') * 10 + (second - '0');
}

static int ReadCount(const Text& sequence, std::size_t position)
{
    std::size_t digits = 0;
    return ReadCount(sequence, position, digits);
}

static int Bright() { return BrightColours[CurrentColour]; }
static int Normal() { return NormalColours[CurrentColour]; }

static void ApplyRendition(int number)
{
    if (number == 0) {
        AnyEffect = true;
        BlinkMode = false;
        BoldMode = false;
        ResetSeen = true;
    } else if (number == 1) {
        BoldMode = true;
    } else if (number == 2) {
        ClearScreen();
        AnyEffect = true;
    } else if (number == 5) {
        BlinkMode = true;
        AnyEffect = true;
    } else if (number >= 30 && number <= 37) {
        AnyEffect = true;
        ForegroundGiven = true;
        CurrentColour = number - 30;
        if (BoldMode && BlinkMode)
            SetForeground(Bright() + BlinkBit);
        else if (BoldMode)
            SetForeground(Bright());
        else if (BlinkMode)
            SetForeground(Normal() + BlinkBit);
        else
            SetForeground(Normal());
    } else if (number >= 40 && number <= 47) {
        AnyEffect = true;
        SetBackground(NormalColours[number - 40]);
        BackgroundGiven = true;
    }
    // Every other number (3, 4, 7, 38, 48 and up) is ignored.
}

// "J" and "m" alike: each parameter in turn, then the closing rules. The
// rules run in this order on purpose; a later one may undo an earlier one
// (ESC[0;1;5m ends white without blink).
static void RunRendition(const Text& sequence)
{
    const std::size_t last = sequence.size();
    for (std::size_t position = 2; position < last; ++position) {
        if (!IsDigit(sequence[position - 1])) continue;  // any separator, any number of them
        std::size_t digits = 0;
        const int number = ReadCount(sequence, position, digits);
        ApplyRendition(number);
        position += digits - 1;  // stand on the number's last digit
    }

    if (ResetSeen) {
        if (!ForegroundGiven && !BackgroundGiven) {
            SetForeground(7);
            SetBackground(0);
            CurrentColour = 7;
        }
        if (BackgroundGiven && !ForegroundGiven) {
            SetForeground(7);
            CurrentColour = 7;
        }
        if (BoldMode && !ForegroundGiven) SetForeground(Bright());
        if (BlinkMode && !ForegroundGiven) SetForeground(Normal() + BlinkBit);
        if (BlinkMode && BoldMode && !ForegroundGiven) SetForeground(Bright() + BlinkBit);
        if (ForegroundGiven && !BackgroundGiven) SetBackground(0);
    }
    if (!AnyEffect) SetForeground(Bright());
    if (BoldMode && !ForegroundGiven) SetForeground(Bright());

    ResetSeen = false;
    AnyEffect = false;
    ForegroundGiven = false;
    BackgroundGiven = false;
}

// "H" and "f": the column's place depends on how many digits the row took,
// with one separator passed over unread.
static void RunCursorPosition(const Text& sequence)
{
    std::size_t rowDigits = 0;
    const int row = ReadCount(sequence, 2, rowDigits);
    const std::size_t columnPosition = 3 + rowDigits;
    const int column = columnPosition < sequence.size() ? ReadCount(sequence, columnPosition) : 1;
    MoveCursor(column, row);  // it ignores a place off the screen
}

static void RunSequence(const Text& sequence)
{
    // A move that would leave the screen is dropped whole, not cut short.
    switch (sequence.back()) {
    case 'A': {
        const int n = ReadCount(sequence, 2);
        if (CursorRow() - n >= 1) MoveCursor(CursorColumn(), CursorRow() - n);
        break;
    }
    case 'B': {
        const int n = ReadCount(sequence, 2);
        if (CursorRow() + n <= ScreenRows) MoveCursor(CursorColumn(), CursorRow() + n);
        break;
    }
    case 'C': {
        const int n = ReadCount(sequence, 2);
        if (CursorColumn() + n <= ScreenColumns) MoveCursor(CursorColumn() + n, CursorRow());
        break;
    }
    case 'D': {
        const int n = ReadCount(sequence, 2);
        if (CursorColumn() - n >= 1) MoveCursor(CursorColumn() - n, CursorRow());
        break;
    }
    case 'H':
    case 'f':
        RunCursorPosition(sequence);
        break;
    case 'J':
    case 'm':
        RunRendition(sequence);
        break;
    case 'K':
    case 'k':
        ClearToLineEnd();
        break;
    case 's':
        SavedColumn = CursorColumn();
        SavedRow = CursorRow();
        break;
    case 'u':
        MoveCursor(SavedColumn, SavedRow);  // before any "s" it is (0, 0): no move
        break;
    case ShiftOut:
        // An ender we do not interpret: shown as it came, on a line of its own.
        ConsoleWrite(sequence);
        ConsoleWriteLn();
        break;
    default:
        break;
    }
}

static void DropSequence()
{
    CollectingSequence = false;
    SequenceText.clear();
}

// One character while a sequence is open.
static void GatherCharacter(char c)
{
    if (EscapeJustSeen && c != '[') {
        // Not a sequence after all: the escape shows and takes c with it.
        BoldMode = false;
        BlinkMode = false;
        DropSequence();
        ConsoleWrite(Escape);
        return;
    }
    EscapeJustSeen = false;
    if (SequenceText.size() < MaxTextLength) SequenceText += c;
    if (c == CarriageReturn) {
        DropSequence();  // neither the sequence nor the CR is shown
    } else if (IsSequenceEnder(c)) {
        CollectingSequence = false;
        RunSequence(SequenceText);
        SequenceText.clear();
    }
}

// Blanks up to the next column that is a multiple of 8 (8, 16, ... 80).
static void WriteTab()
{
    ConsoleWrite(' ');
    // A pending I/O error makes console writes do nothing, so the cursor
    // would never reach the stop; leave that to the caller's check.
    while (CursorColumn() % 8 != 0 && PendingIoError() == 0) ConsoleWrite(' ');
}

static void BackgroundCode(char code)
{
    if (code >= '0' && code <= '8') SetBackground(code - '0');  // 8 wraps to black
}

int ForegroundOfCode(char code)
{
    if (code >= '1' && code <= '9') return code - '0';
    switch (code) {
    case '0': return 10;
    case '!': return 11;
    case '@': return 12;
    case '#': return 13;
    case '$': return 14;
    case '%': return 15;
    case 'b': return 20;  // red, blinking
    default: return -1;
    }
}

// Runs the colour code whose code character is `code`; gives how many
// characters after it the code also took.
static std::size_t ColourCode(char code, std::string_view text, std::size_t next)
{
    const int foreground = ForegroundOfCode(code);
    if (foreground >= 0) {
        SetForeground(foreground);
        return 0;
    }
    switch (code) {
    case 'c':
    case 'C':
        ClearScreen();
        DropSequence();
        BoldMode = false;
        BlinkMode = false;
        ConsoleWriteLn();
        ConsoleWriteLn();
        break;
    case 'r':
        if (next >= text.size()) return 0;  // "r" at the very end does nothing
        BackgroundCode(text[next]);
        return 1;
    default:
        break;  // unknown codes, uppercase B and R and a second backquote show nothing
    }
    return 0;
}

// Characters with a meaning of their own in the walk.
static bool ActsOnItsOwn(char c)
{
    return c == Backquote || (static_cast<unsigned char>(c) <= Escape && (c == FormFeed || c == Tab || c == Escape));
}

static void StartWalk()
{
    // Only the walk's own state starts afresh; colours, CurrentColour, the
    // stored cursor and EscapeJustSeen carry over from the last call.
    CollectingSequence = false;
    SequenceText.clear();
    BoldMode = false;
    BlinkMode = false;
}

static void Walk(std::string_view text)
{
    StartWalk();

    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == FormFeed) {
            ClearScreen();
        } else if (c == Tab) {
            WriteTab();
        } else if (c == Escape) {
            // What is gathered so far stays: a second escape does not restart the sequence.
            CollectingSequence = true;
            EscapeJustSeen = true;
        } else if (c == Backquote) {
            if (i + 1 >= text.size()) break;  // a trailing backquote is dropped
            ++i;
            i += ColourCode(text[i], text, i + 1);
        } else if (CollectingSequence) {
            GatherCharacter(c);
        } else {
            // Plain characters go to the console as one run.
            std::size_t end = i + 1;
            while (end < text.size() && !ActsOnItsOwn(text[end])) ++end;
            ConsoleWrite(text.substr(i, end - i));
            i = end - 1;
        }
    }
}

void CodedWrite(const Text& text, std::source_location where)
{
    DrawHeldOutput();  // whatever else is shown comes after the lines of a listing
    Walk(std::string_view(text).substr(0, MaxTextLength));
    CheckIo(where);
}

void CodedWriteLn(const Text& text, std::source_location where)
{
    DrawHeldOutput();
    Walk(std::string_view(text).substr(0, MaxTextLength));
    // Straight to the console: the line end never touches an open sequence.
    ConsoleWriteLn();
    CheckIo(where);
}

// The number's characters, and where the text after "`2) " must be cut so
// that the whole line keeps to 255 characters.
struct NumberedLineStart {
    char Digits[16];
    std::size_t DigitCount;
    std::size_t TextRoom;
};

static NumberedLineStart StartOfNumberedLine(std::int32_t number)
{
    NumberedLineStart start{};
    const auto written = std::to_chars(start.Digits, start.Digits + sizeof start.Digits, number);
    start.DigitCount = static_cast<std::size_t>(written.ptr - start.Digits);
    start.TextRoom = MaxTextLength - (sizeof "  `2(`0`2) " - 1) - start.DigitCount;
    return start;
}

std::string_view NumberedLineText(std::int32_t number, std::string_view text)
{
    return text.substr(0, StartOfNumberedLine(number).TextRoom);
}

void WriteNumberedLineWalked(std::int32_t number, std::string_view text, std::source_location where)
{
    const NumberedLineStart start = StartOfNumberedLine(number);
    static Text shown;  // kept from line to line: a list can be long
    shown.assign("  `2(`0");
    shown.append(start.Digits, start.DigitCount);
    shown += "`2) ";
    shown.append(text.substr(0, start.TextRoom));
    CodedWriteLn(shown, where);
}

void WriteNumberedLine(std::int32_t number, std::string_view text, std::source_location where)
{
    DrawHeldOutput();
    const NumberedLineStart start = StartOfNumberedLine(number);
    text = text.substr(0, start.TextRoom);
    bool acting = false;
    for (char c : text) acting |= ActsOnItsOwn(c) && c != Backquote;
    NoticeBreakAndSignals();
    if (acting || PendingIoError() != 0) {
        WriteNumberedLineWalked(number, text, where);
        return;
    }
    // Without a form feed, tab or escape the walk is plain runs and colour
    // codes alone; these are its calls, the console's checks made once here
    // for the whole line rather than once a run.
    StartWalk();
    ConsoleWriteChecked("  ");
    SetForeground(2);
    ConsoleWriteChecked("(");
    SetForeground(10);
    ConsoleWriteChecked(std::string_view(start.Digits, start.DigitCount));
    SetForeground(2);
    ConsoleWriteChecked(") ");
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == Backquote) {
            if (i + 1 >= text.size()) break;
            ++i;
            i += ColourCode(text[i], text, i + 1);
            continue;
        }
        std::size_t end = i + 1;
        while (end < text.size() && text[end] != Backquote) ++end;
        ConsoleWriteChecked(text.substr(i, end - i));
        i = end - 1;
    }
    ConsoleWriteLn();
    CheckIo(where);
}
