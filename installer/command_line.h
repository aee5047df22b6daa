// The command line: read whole before the terminal is taken over, so that
// --help and --version, and a word the program does not know, are answered
// on plain standard output and standard error.
#pragma once

#include <string>

enum class Command { SetUp, Help, Version };

struct CommandLine {
    Command What = Command::SetUp;
    bool Misused = false;
    std::string NotUnderstood;  // when misused: the first argument that is no word or option of the program
};

CommandLine ReadCommandLine(int argumentCount, char** arguments);

// Answers a command line that needs no terminal: the usage, the version, or
// what was not understood. Gives the exit code, or -1 when the set-up runs.
int AnswerCommandLine(const CommandLine& line);
