// The differences between two files as a unified diff, as `patch` takes it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "runtime/text.h"

// The diff of the file `oldName` against the file `newName`, with three lines
// of context, headed "--- a/PATH" and "+++ b/PATH" for `shown` (a file that is
// not there is /dev/null); nothing when the two hold the same bytes. Lines
// end at LF and keep their CR. A file that holds a NUL is no text: the two are
// then said to differ, as "Binary files a/PATH and /dev/null differ". Every
// read is checked. Handed to `out` a piece at a time as it is found: what is
// held meanwhile is bounded, however long the files or their lines.
void WriteUnifiedDiff(const std::string& shown, const Text& oldName, const Text& newName,
                      const std::function<void(std::string_view)>& out);
// The same diff, whole.
std::string UnifiedDiff(const std::string& shown, const Text& oldName, const Text& newName);
