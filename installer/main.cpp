// The program's entry: --help and --version answered, the terminal taken
// over, the program run, the terminal given back on every way out, and the
// reason of a runtime error told on standard error after that.
#include "installer/command_line.h"
#include "installer/main_menu.h"
#include "runtime/failure.h"
#include "runtime/host.h"
#include "runtime/terminal.h"

int main(int argumentCount, char** arguments)
{
    if (AnswerCommandLine(argumentCount, arguments)) return 0;
    RememberProgramName(argumentCount > 0 ? arguments[0] : nullptr);
    if (!StartTerminal()) return 1;
    const ProgramStop stop = RunProgram();
    const int exitCode = FinishTerminal(stop);
    ReportStopReason(stop);
    return exitCode;
}
