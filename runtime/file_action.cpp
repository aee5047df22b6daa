// The operation under way in the file layer, for the reason of a failure.
#include "runtime/file_action.h"
#include "runtime/files.h"

#include "runtime/failure.h"

static const char* Verb = "use";
static std::string Path;

void NoteFileAction(const char* verb, std::string path)
{
    Verb = verb;
    Path = std::move(path);
}

void NoteFilePath(std::string path) { Path = std::move(path); }

void FailFileAction(int code, const std::string& why)
{
    if (PendingIoError() != 0) return;
    SetIoErrorBecause(code, std::string("cannot ") + Verb + " " + Path + ": " + why);
}

static bool ReadsWait = true;

void ReadWithoutWaiting(bool on) { ReadsWait = !on; }
bool ReadsWaitForLocks() { return ReadsWait; }
