// Runs install and uninstall in-process as the command line gives them, on a
// scripted session's program path and current directory, with what they
// say on standard output and standard error caught.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "runtime/failure.h"
#include "scripted_run.h"

struct CommandResult {
    int ExitCode = -1;
    std::string Out;
    std::string Errors;
};

// `words` are the arguments after the program's name.
CommandResult RunWords(ProgramRun& program, const std::vector<std::string>& words);

// Every regular file in the folders, with its bytes and its time of change.
struct FolderSnapshot {
    std::map<std::string, std::string> Bytes;
    std::map<std::string, std::filesystem::file_time_type> Times;
};
FolderSnapshot TakeSnapshot(const std::vector<std::filesystem::path>& folders);
// The folders hold exactly the files of `snapshot` again.
void PutBack(const FolderSnapshot& snapshot, const std::vector<std::filesystem::path>& folders);
