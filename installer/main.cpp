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

#include <string>

// Whether another user could replace the program file, looked at once: before
// the run, which may delete that file, but not before the first frame, which
// the look (the program's own path and every folder up to "/") would delay.
static std::string Warning;
static bool WarningLooked = false;

static void LookForWarning()
{
    if (WarningLooked) return;
    WarningLooked = true;
    Warning = UnsafeDeploymentWarning();
}

int main(int argumentCount, char** arguments)
{
    const CommandLine line = ReadCommandLine(argumentCount, arguments);
    const int answered = AnswerCommandLine(line);
    if (answered >= 0) return answered;
    RememberProgramName(argumentCount > 0 ? arguments[0] : nullptr);
    if (line.What == Command::Install || line.What == Command::Uninstall || line.What == Command::Drive)
        return RunCommandFromScript(line);
    // Said after the run, where the screen cannot cover it. A run that stops
    // before its start-up looked has changed no file either.
    if (!StartTerminal()) {
        LookForWarning();
        if (!Warning.empty()) WriteErrorLine(Warning);
        return 1;
    }
    const ProgramStop stop = RunProgram(LookForWarning);
    LookForWarning();
    const int exitCode = FinishTerminal(stop);
    ReportStopReason(stop);
    if (!Warning.empty()) WriteErrorLine(Warning);
    return exitCode;
}
