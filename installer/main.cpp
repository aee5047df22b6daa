// The program's entry: the terminal is taken over, the program runs, and
// the terminal is given back on every way out.
#include "installer/main_menu.h"
#include "runtime/host.h"
#include "runtime/terminal.h"

int main(int, char** argv)
{
    RememberProgramName(argv[0]);
    StartTerminal();
    const ProgramStop stop = RunProgram();
    return FinishTerminal(stop);
}
