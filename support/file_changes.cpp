// The report of the files changed: the path as the file layer finds it and
// what happened to it, or in a dry run what would happen.
#include "support/file_changes.h"

#include <cstdio>

#include "runtime/dry_run.h"
#include "runtime/error_text.h"
#include "runtime/failure.h"
#include "runtime/files.h"
#include "support/file_compare.h"

static bool Saying = false;

void SayFileChanges(bool say) { Saying = say; }
bool FileChangesSaid() { return Saying; }

// The lines of the file up to its end: where the entry just appended starts.
static long long LinesIn(const Text& name)
{
    ByteFile file;
    OpenBytesForReading(file, name);
    CheckIo();
    long long lines = 0;
    char last = '\n';
    char buffer[4096];
    for (;;) {
        const std::size_t count = ReadBytes(file, buffer, sizeof buffer);
        CheckIo();
        if (count == 0) break;
        for (std::size_t i = 0; i < count; ++i) lines += buffer[i] == '\n' ? 1 : 0;
        last = buffer[count - 1];
    }
    CloseBytes(file);
    CheckIo();
    return last == '\n' ? lines : lines + 1;
}

static std::string WhatHappened(const Text& name, FileChange change, bool dry)
{
    switch (change) {
    case FileChange::Written: return dry ? "would be written" : "written";
    case FileChange::Created: return dry ? "would be created with its header line" : "created with its header line";
    case FileChange::EntryAdded: {
        const std::string line = std::to_string(LinesIn(FileToRead(name)) - 1);
        return dry ? "would get the entry at line " + line : "entry added at line " + line;
    }
    case FileChange::LinesAppended: return dry ? "would get two lines appended" : "two lines appended";
    case FileChange::Rotated:
        return dry ? "would be rotated, keeping 16 of its lines and adding 2" : "rotated, keeping 16 of its lines and adding 2";
    case FileChange::EntryRemoved: return dry ? "would have the entry removed" : "entry removed";
    case FileChange::Rewritten: return dry ? "would be rewritten, nothing removed" : "rewritten, nothing removed";
    case FileChange::Deleted: return dry ? "would be deleted" : "deleted";
    }
    return std::string();
}

static void SayLine(const std::string& line)
{
    // A name may hold anything; standard output may be the SysOp's terminal.
    const std::string shown = EscapeControls(line) + "\n";
    std::fputs(shown.c_str(), stdout);
    std::fflush(stdout);
}

void ReportFileChange(const Text& name, FileChange change)
{
    if (!Saying) return;
    // A dry run names only the files whose bytes the real run would change.
    if (DryRunning() && FilesHoldSameBytes(name, FileToRead(name))) return;
    SayLine(ShownName(name) + ": " + WhatHappened(name, change, DryRunning()));
}

void ReportAboutFile(const Text& name, const std::string& what)
{
    if (!Saying) return;
    SayLine(ShownName(name) + ": " + what);
}
