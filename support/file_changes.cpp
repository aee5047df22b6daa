// The report of the files changed: the path as the file layer finds it and
// what happened to it, or in a dry run what would happen.
#include "support/file_changes.h"

#include <cstdio>

#include "runtime/dry_run.h"
#include "runtime/error_text.h"
#include "runtime/failure.h"
#include "runtime/files.h"
#include "support/file_compare.h"
#include "support/file_routines.h"

static bool Saying = false;

void SayFileChanges(bool say) { Saying = say; }
bool FileChangesSaid() { return Saying; }

static std::string WhatHappened(FileChange change, bool dry)
{
    switch (change) {
    case FileChange::Written: return dry ? "would be written" : "written";
    case FileChange::Created: return dry ? "would be created with its header line" : "created with its header line";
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
    SayLine(ShownName(name) + ": " + WhatHappened(change, DryRunning()));
}

void ReportEntryAdded(const Text& name, long long line)
{
    if (!Saying) return;
    if (DryRunning() && FilesHoldSameBytes(name, FileToRead(name))) return;
    const std::string number = std::to_string(line);
    SayLine(ShownName(name) + ": " + (DryRunning() ? "would get the entry at line " + number : "entry added at line " + number));
}

void ReportAboutFile(const Text& name, const std::string& what)
{
    if (!Saying) return;
    SayLine(ShownName(name) + ": " + what);
}
