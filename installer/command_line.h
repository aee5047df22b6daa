// The command line: --help and --version are answered before the terminal
// is taken over; any other argument is ignored.
#pragma once

// True when the program has answered an argument and ends with exit code 0.
bool AnswerCommandLine(int argumentCount, char** arguments);
