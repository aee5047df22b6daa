// The line editor: the field is written straight to the console while it is
// edited, and once more through the display writer when editing ends.
#include "console/line_editor.h"

#include <algorithm>

#include "console/display_writer.h"
#include "runtime/console.h"
#include "support/screen_routines.h"
#include "support/text_routines.h"

namespace {

constexpr char EnterKey = 13;
constexpr char EscapeKey = 27;
constexpr char BackspaceKey = 8;
constexpr char ExtendedKey = 0;

enum ScanCode : unsigned char {
    HomeKey = 71, PageUpKey = 73, EndKey = 79, PageDownKey = 81, LeftKey = 75, RightKey = 77, InsertKey = 82, DeleteKey = 83
};

// One call's field.
struct Field {
    Text WorkingText;
    Text PresetText;
    int FieldColumn = 1;
    int FieldRow = 1;
    int MaximumLength = 1;
    bool FirstKey = true;
};

}  // namespace

static bool InsertMode = true;

void InitLineEditor() { InsertMode = true; }

static void ShowModeCursor()
{
    if (InsertMode)
        NormalCursor();
    else
        BlockCursor();
}

// Blanks through the field's last column, which always gets one.
static void BlankFill(const Field& field)
{
    const int lastColumn = field.FieldColumn + field.MaximumLength;
    // A field that would not fit on its row must not write forever.
    for (int written = 0; written <= 2 * ScreenColumns; ++written) {
        const int noted = CursorColumn();
        ConsoleWrite(' ');
        if (noted == lastColumn) return;
    }
}

static void Redraw(const Field& field, int cursorColumn)
{
    MoveCursor(field.FieldColumn, field.FieldRow);
    ConsoleWrite(field.WorkingText);
    BlankFill(field);
    MoveCursor(cursorColumn, field.FieldRow);
}

static void TypeCharacter(Field& field, int x, char key)
{
    const std::size_t limit = static_cast<std::size_t>(field.MaximumLength);
    if (x >= field.FieldColumn + field.MaximumLength) {
        --x;  // after a full text the character goes onto the last position
        MoveCursor(x, field.FieldRow);
    }
    const std::size_t index = static_cast<std::size_t>(x - field.FieldColumn);
    if (InsertMode) {
        field.WorkingText.insert(std::min(index, field.WorkingText.size()), 1, key);
        field.WorkingText = CutText(field.WorkingText, limit);
        Redraw(field, x + 1);
        return;
    }
    if (index >= field.WorkingText.size())
        field.WorkingText += key;
    else
        field.WorkingText[index] = key;
    MoveCursor(x, field.FieldRow);
    ConsoleWrite(key);
}

// Returns true when the key ends editing.
static bool ExtendedKeyPressed(Field& field, int x, unsigned char code)
{
    const int length = static_cast<int>(field.WorkingText.size());
    switch (code) {
    case DeleteKey:
        if (x - field.FieldColumn < length) field.WorkingText.erase(static_cast<std::size_t>(x - field.FieldColumn), 1);
        Redraw(field, x);
        break;
    case InsertKey:
        InsertMode = !InsertMode;
        ShowModeCursor();
        break;
    case HomeKey:
    case PageUpKey: MoveCursor(field.FieldColumn, field.FieldRow); break;
    case EndKey:
    case PageDownKey: MoveCursor(field.FieldColumn + length, field.FieldRow); break;
    case LeftKey:
        if (x > field.FieldColumn) MoveCursor(x - 1, field.FieldRow);
        break;
    case RightKey:
        if (x - field.FieldColumn < length) MoveCursor(x + 1, field.FieldRow);
        break;
    default: break;  // Up, Down, function keys and the rest do nothing here
    }
    return false;
}

// Returns true when the key ends editing.
static bool KeyPressed(Field& field)
{
    const int x = CursorColumn();
    const char key = ReadKeystroke();
    if (field.FirstKey && key != ExtendedKey && key != EnterKey && key != EscapeKey && key != BackspaceKey) {
        // A character as the first key replaces the preset.
        field.WorkingText = Text(1, key);
        Text shown = field.WorkingText;
        PadToWidth(shown, field.MaximumLength);
        MoveCursor(field.FieldColumn, field.FieldRow);
        ConsoleWrite(shown);
        MoveCursor(field.FieldColumn + 1, field.FieldRow);
        field.FirstKey = false;
        return false;
    }
    field.FirstKey = false;
    switch (key) {
    case EnterKey: return true;
    case EscapeKey:
        field.WorkingText = field.PresetText;
        return true;
    case BackspaceKey:
        if (x > field.FieldColumn) {
            const std::size_t index = static_cast<std::size_t>(x - field.FieldColumn - 1);
            if (index < field.WorkingText.size()) field.WorkingText.erase(index, 1);
            Redraw(field, x - 1);
        }
        return false;
    case ExtendedKey: return ExtendedKeyPressed(field, x, static_cast<unsigned char>(ReadKeystroke()));
    default:
        // Control characters are taken into the text like printable ones.
        TypeCharacter(field, x, key);
        return false;
    }
}

Text EditLine(std::int16_t column, std::int16_t row, std::int16_t maximumLength, std::int16_t background,
              std::int16_t foreground, const Text& initialText)
{
    Field field;
    field.MaximumLength = maximumLength < 1 ? 1 : maximumLength;
    field.PresetText = initialText;
    field.WorkingText = CutText(initialText, static_cast<std::size_t>(field.MaximumLength));
    if (column > 0 && row > 0) MoveCursor(column, row);
    field.FieldColumn = CursorColumn();
    field.FieldRow = CursorRow();
    if (background > 0) {
        SetBackground(background);
        SetForeground(foreground);
    }
    ConsoleWrite(field.WorkingText);
    BlankFill(field);
    MoveCursor(field.FieldColumn, field.FieldRow);
    ShowModeCursor();

    while (!KeyPressed(field)) {
    }

    HideCursor();
    MoveCursor(field.FieldColumn, field.FieldRow);
    SetBackground(0);
    CodedWrite(field.WorkingText);
    const int blanks = field.MaximumLength - static_cast<int>(StripColourCodes(field.WorkingText).size());
    for (int i = 0; i <= blanks; ++i) ConsoleWrite(' ');
    return field.WorkingText;
}
