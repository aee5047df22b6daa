// The Configure action: BBS name, SysOp name and clean mode. Answers given
// before (saved by the last install, or typed earlier in this run) stand
// where each field begins: Enter as the first key keeps one, Backspace
// erases it, any other key starts a new answer.
#include "console/display_writer.h"
#include "installer/actions.h"
#include "installer/program_state.h"
#include "installer/screens.h"
#include "runtime/console.h"
#include "support/text_routines.h"

// The first key that answers a field: Enter, Backspace or a character; an
// extended key and other control keys neither keep the shown answer nor
// start a new one.
static char FirstKeyOfField()
{
    for (;;) {
        const char key = ReadKeystroke();
        if (key == '\0')
            ReadKeystroke();
        else if (key == '\r' || key == '\b' || (static_cast<unsigned char>(key) >= 32 && key != 127))
            return key;
    }
}

// A name, at most 30 characters kept, capitalised as the dialog keeps it;
// `saved`, when there is one, is shown and kept on Enter.
static Text ReadName(const Text* saved)
{
    if (saved == nullptr) return CutText(CapitaliseWords(ConsoleReadLine(NameLength)), NameLength);
    const int column = CursorColumn();
    const int row = CursorRow();
    CodedWrite(*saved);
    MoveCursor(column, row);
    const char first = FirstKeyOfField();
    if (first == '\r') {
        ClearToLineEnd();
        CodedWrite(*saved);
        ConsoleWriteLn();  // the line ends as a typed line does on Enter
        return *saved;
    }
    ClearToLineEnd();
    // Backspace erases the shown answer: the new one starts empty.
    if (first == '\b') return CutText(CapitaliseWords(ConsoleReadLine(NameLength)), NameLength);
    ConsoleWrite(Text(1, first));
    const Text rest = ConsoleReadLine(NameLength - 1, MostTypedCharacters - 1);
    return CutText(CapitaliseWords(CutText(Text(1, first) + rest, NameLength)), NameLength);
}

void SetupDialog()
{
    SetupRecordData& setup = State.SetupRecord;
    const bool saved = setup.SetupDone == 1;
    const Text savedSysop = setup.SysopName;
    ShowBanner();
    CodedWriteLn("  `2Please enter the name of your BBS");
    CodedWrite("  `%: ");
    setup.BbsName = ReadName(saved ? &setup.BbsName : nullptr);
    CodedWriteLn("");
    CodedWriteLn(JoinText("  `2Please enter the name of the SysOP on ", setup.BbsName));
    CodedWrite("  `%: ");
    setup.SysopName = ReadName(saved ? &savedSysop : nullptr);
    CodedWriteLn("");
    CodedWrite("  `2Would you like clean mode `%ON `0(`%Y`0/`%n`0) `2? `%");
    if (saved) {
        const int column = CursorColumn();
        const int row = CursorRow();
        CodedWrite(setup.CleanMode);
        MoveCursor(column, row);
    }
    State.LastKey = UpperKey(ReadKeystroke());
    if (!saved || State.LastKey != '\r') setup.CleanMode = State.LastKey == 'N' ? "OFF" : "ON";
    setup.SetupDone = 1;
}
