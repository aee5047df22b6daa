// The dry run: the steps run as they always do and read the real files, but
// every file they would write, create, append to, replace or erase is first
// copied into a private folder, and that copy is changed instead; what they
// read of that name from then on is the copy. The real files keep their
// bytes and their times, and no temporary or lock file is left beside them.
#pragma once

#include <string>
#include <vector>

#include "runtime/text.h"

// Makes the private folder (a failure is left pending). EndDryRun removes it
// with the copies, on every way out.
void BeginDryRun();
void EndDryRun();
bool DryRunning();

// The name a step opens to read `name`: `name` itself, or in a dry run the
// copy once the file has one (a copy that is not there is a file erased).
Text FileToRead(const Text& name);
// The name a step opens to change `name`: `name` itself, or in a dry run
// its copy, made from the real file (when there is one) the first time. A
// change that the real run could not make there (its folder may not be
// changed by whom the program acts as; for an append, the file may not be
// written) leaves the code it would meet pending, with its reason.
Text FileToChange(const Text& name);
Text FileToAppend(const Text& name);

// The path of `name` as found, for a report: in a dry run, a file made new
// is named as the step that made it spelt it, as the real run would find it.
std::string ShownName(const Text& name);

struct DryRunCopy {
    std::string Shown;  // the real file's path as found, for the report
    Text Real;          // the name the step first gave
    Text Copy;          // the private copy's name
};
// Every file that a step has changed in the dry run, in the order first changed.
const std::vector<DryRunCopy>& DryRunCopies();
