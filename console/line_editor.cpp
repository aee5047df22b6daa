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

// One call's field. It shows `Width` characters of the text and one column
// more, where the cursor stands after the last character; a longer text
// scrolls through it.
struct Field {
    Text WorkingText;
    Text PresetText;
    int FieldColumn = 1;
    int FieldRow = 1;
    int Width = 1;
    std::size_t FirstShown = 0;  // the text's character (from 0) in the field's first column
    bool FirstKey = true;
};

}  // namespace

// A field holds as much as a text can, however narrow it is on the screen:
// a LORD folder longer than the field must still be typed whole.
constexpr std::size_t MostHeld = MaxTextLength;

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
    const int lastColumn = field.FieldColumn + field.Width;
    // A field that would not fit on its row must not write forever.
    for (int written = 0; written <= 2 * ScreenColumns; ++written) {
        const int noted = CursorColumn();
        ConsoleWrite(' ');
        if (noted == lastColumn) return;
    }
}

// The cursor's place in the text, from where it stands in the field.
static std::size_t CursorPlace(const Field& field, int x)
{
    const std::size_t place = field.FirstShown + static_cast<std::size_t>(std::max(0, x - field.FieldColumn));
    return std::min(place, field.WorkingText.size());
}

// Scrolls the view as little as keeps the cursor at `place` in it. The
// column after the last shown character is for the cursor after the whole
// text alone, since it always shows a blank. Nor does the view leave blanks
// at its end while characters are hidden before its start: text deleted
// from a long line brings the hidden start back. Returns true when the view
// moved. A text no longer than the field never scrolls.
static bool KeepInView(Field& field, std::size_t place)
{
    const std::size_t before = field.FirstShown;
    const std::size_t width = static_cast<std::size_t>(field.Width);
    const std::size_t length = field.WorkingText.size();
    const std::size_t lastOffset = place == length ? width : width - 1;
    if (place < field.FirstShown) field.FirstShown = place;
    if (place - field.FirstShown > lastOffset) field.FirstShown = place - lastOffset;
    field.FirstShown = std::min(field.FirstShown, length > width ? length - width : 0);
    return field.FirstShown != before;
}

static int ColumnOf(const Field& field, std::size_t place)
{
    return field.FieldColumn + static_cast<int>(place - field.FirstShown);
}

static void Redraw(Field& field, std::size_t place)
{
    KeepInView(field, place);
    MoveCursor(field.FieldColumn, field.FieldRow);
    ConsoleWrite(std::string_view(field.WorkingText).substr(field.FirstShown, static_cast<std::size_t>(field.Width)));
    BlankFill(field);
    MoveCursor(ColumnOf(field, place), field.FieldRow);
}

// Moves the cursor, redrawing only when the view has to scroll.
static void MoveTo(Field& field, std::size_t place)
{
    if (KeepInView(field, place))
        Redraw(field, place);
    else
        MoveCursor(ColumnOf(field, place), field.FieldRow);
}

static void TypeCharacter(Field& field, std::size_t place, char key)
{
    if (place >= MostHeld) place = MostHeld - 1;  // after a full text the character goes onto the last position
    if (InsertMode) {
        field.WorkingText.insert(place, 1, key);
        field.WorkingText = CutText(field.WorkingText, MostHeld);
        Redraw(field, place + 1);
        return;
    }
    if (place >= field.WorkingText.size())
        field.WorkingText += key;
    else
        field.WorkingText[place] = key;
    if (KeepInView(field, place + 1)) {
        Redraw(field, place + 1);
        return;
    }
    MoveCursor(ColumnOf(field, place), field.FieldRow);
    ConsoleWrite(key);
}

// Returns true when the key ends editing.
static bool ExtendedKeyPressed(Field& field, std::size_t place, unsigned char code)
{
    const std::size_t length = field.WorkingText.size();
    switch (code) {
    case DeleteKey:
        if (place < length) field.WorkingText.erase(place, 1);
        Redraw(field, place);
        break;
    case InsertKey:
        InsertMode = !InsertMode;
        ShowModeCursor();
        break;
    case HomeKey:
    case PageUpKey: MoveTo(field, 0); break;
    case EndKey:
    case PageDownKey: MoveTo(field, length); break;
    case LeftKey:
        if (place > 0) MoveTo(field, place - 1);
        break;
    case RightKey:
        if (place < length) MoveTo(field, place + 1);
        break;
    default: break;  // Up, Down, function keys and the rest do nothing here
    }
    return false;
}

// Returns true when the key ends editing.
static bool KeyPressed(Field& field)
{
    const std::size_t place = CursorPlace(field, CursorColumn());
    const char key = ReadKeystroke();
    if (field.FirstKey && key != ExtendedKey && key != EnterKey && key != EscapeKey && key != BackspaceKey) {
        // A character as the first key replaces the preset.
        field.WorkingText = Text(1, key);
        field.FirstShown = 0;
        Text shown = field.WorkingText;
        PadToWidth(shown, field.Width);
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
        if (place > 0) {
            field.WorkingText.erase(place - 1, 1);
            Redraw(field, place - 1);
        }
        return false;
    case ExtendedKey: return ExtendedKeyPressed(field, place, static_cast<unsigned char>(ReadKeystroke()));
    default:
        // Control characters are taken into the text like printable ones.
        TypeCharacter(field, place, key);
        return false;
    }
}

Text EditLine(std::int16_t column, std::int16_t row, std::int16_t maximumLength, std::int16_t background,
              std::int16_t foreground, const Text& initialText)
{
    Field field;
    field.Width = maximumLength < 1 ? 1 : maximumLength;
    field.PresetText = initialText;
    field.WorkingText = CutText(initialText, MostHeld);
    if (column > 0 && row > 0) MoveCursor(column, row);
    field.FieldColumn = CursorColumn();
    field.FieldRow = CursorRow();
    if (background > 0) {
        SetBackground(background);
        SetForeground(foreground);
    }
    Redraw(field, 0);
    ShowModeCursor();

    while (!KeyPressed(field)) {
    }

    HideCursor();
    MoveCursor(field.FieldColumn, field.FieldRow);
    SetBackground(0);
    // The whole text, wrapping as written text does, however far it was
    // scrolled: what was accepted is seen in full.
    CodedWrite(field.WorkingText);
    const int blanks = field.Width - static_cast<int>(StripColourCodes(field.WorkingText).size());
    for (int i = 0; i <= blanks; ++i) ConsoleWrite(' ');
    return field.WorkingText;
}
