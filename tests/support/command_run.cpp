// The in-process harness of the commands run from a script.
#include "command_run.h"

#include <gtest/gtest.h>

#include "installer/command_line.h"
#include "installer/scripted_commands.h"
#include "runtime/host.h"

CommandResult RunWords(ProgramRun& program, const std::vector<std::string>& words)
{
    std::vector<std::string> held = {"zorlacfg.exe"};
    held.insert(held.end(), words.begin(), words.end());
    std::vector<char*> arguments;
    for (std::string& word : held) arguments.push_back(word.data());
    arguments.push_back(nullptr);
    const CommandLine line = ReadCommandLine(static_cast<int>(held.size()), arguments.data());

    CommandResult result;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    result.ExitCode = AnswerCommandLine(line);
    if (result.ExitCode < 0) {
        UseScriptedSession(&program.Session);
        const ProgramStop stop = RunCommand(line);
        UseScriptedSession(nullptr);
        ReportStopReason(stop);
        result.ExitCode = stop.ExitCode;
    }
    result.Out = ::testing::internal::GetCapturedStdout();
    result.Errors = ::testing::internal::GetCapturedStderr();
    return result;
}

FolderSnapshot TakeSnapshot(const std::vector<std::filesystem::path>& folders)
{
    FolderSnapshot snapshot;
    for (const std::filesystem::path& folder : folders)
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (!entry.is_regular_file()) continue;
            const std::string name = entry.path().string();
            snapshot.Bytes[name] = ReadFileBytes(entry.path());
            snapshot.Times[name] = entry.last_write_time();
        }
    return snapshot;
}

void PutBack(const FolderSnapshot& snapshot, const std::vector<std::filesystem::path>& folders)
{
    for (const std::filesystem::path& folder : folders)
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.is_regular_file()) std::filesystem::remove(entry.path());
    for (const auto& [name, bytes] : snapshot.Bytes) WriteFileBytes(name, bytes);
}
