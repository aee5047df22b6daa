// The program's entry: the command line answered (a command from a script
// run without a terminal), else the terminal taken over, the program run,
// the terminal given back on every way out, and the reason of a runtime
// error told on standard error after that, with the warning when root runs
// a program file that another user could replace.
#include "installer/command_line.h"
#include "installer/main_menu.h"
#include "installer/scripted_commands.h"
#include "runtime/deployment.h"
#include "runtime/error_text.h"
#include "runtime/failure.h"
#include "runtime/host.h"
#include "runtime/terminal.h"

int main(int argumentCount, char** arguments)
{
    const CommandLine line = ReadCommandLine(argumentCount, arguments);
    const int answered = AnswerCommandLine(line);
    if (answered >= 0) return answered;
    RememberProgramName(argumentCount > 0 ? arguments[0] : nullptr);
    if (line.What == Command::Install || line.What == Command::Uninstall) return RunCommandFromScript(line);
    // Looked at before the run, which may delete the program file; said after
    // it, where the screen cannot cover it.
    const std::string warning = UnsafeDeploymentWarning();
    if (!StartTerminal()) {
        if (!warning.empty()) WriteErrorLine(warning);
        return 1;
    }
    const ProgramStop stop = RunProgram();
    const int exitCode = FinishTerminal(stop);
    ReportStopReason(stop);
    if (!warning.empty()) WriteErrorLine(warning);
    return exitCode;
}
