// What the steps tell of the files they change. On the menu's screens it is
// nothing; a command run from a script says each change on standard output,
// one plain line a file.
#pragma once

#include "runtime/text.h"

enum class FileChange { Written, Created, LinesAppended, Rotated, EntryRemoved, Rewritten, Deleted };

// From now on (or no longer) the changes are said.
void SayFileChanges(bool say);
bool FileChangesSaid();
// `name` has just been changed so (in a dry run: its copy would have been).
void ReportFileChange(const Text& name, FileChange change);
// The add-on's entry has just been appended to the list `name`, starting at
// line `line` (in a dry run: to its copy).
void ReportEntryAdded(const Text& name, long long line);
// A line of the report about `name` that is no change: the path as found,
// then `what`.
void ReportAboutFile(const Text& name, const std::string& what);
