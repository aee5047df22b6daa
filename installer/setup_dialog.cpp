// The Configure action: BBS name, SysOp name and clean mode.
#include "console/display_writer.h"
#include "installer/actions.h"
#include "installer/program_state.h"
#include "installer/screens.h"
#include "runtime/console.h"
#include "support/text_routines.h"

void SetupDialog()
{
    SetupRecordData& setup = State.SetupRecord;
    ShowBanner();
    CodedWriteLn("  `2Please enter the name of your BBS");
    CodedWrite("  `%: ");
    setup.BbsName = CutText(CapitaliseWords(ConsoleReadLine(NameLength)), NameLength);
    CodedWriteLn("");
    CodedWriteLn(JoinText("  `2Please enter the name of the SysOP on ", setup.BbsName));
    CodedWrite("  `%: ");
    setup.SysopName = CutText(CapitaliseWords(ConsoleReadLine(NameLength)), NameLength);
    CodedWriteLn("");
    CodedWrite("  `2Would you like clean mode `%ON `0(`%Y`0/`%n`0) `2? `%");
    State.LastKey = UpperKey(ReadKeystroke());
    setup.CleanMode = State.LastKey == 'N' ? "OFF" : "ON";
    setup.SetupDone = 1;
}
