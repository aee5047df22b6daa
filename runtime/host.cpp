// The choice between the real system and a test's scripted session, and the
// program's own path.
#include "runtime/host.h"

#include "runtime/failure.h"
#include "runtime/system_host.h"

static ScriptedSession* Session = nullptr;
static std::string ProgramName;

void UseScriptedSession(ScriptedSession* session) { Session = session; }
ScriptedSession* CurrentScriptedSession() { return Session; }

void RememberProgramName(const char* argument0) { ProgramName = argument0 != nullptr ? argument0 : ""; }

std::string ProgramPath()
{
    const std::string path = Session != nullptr ? Session->ProgramPath : SystemProgramPath(ProgramName);
    if (path.empty()) SetIoErrorBecause(2, "cannot find the program's own file (" + (ProgramName.empty() ? std::string("no name") : ProgramName) + ")");
    return path;
}

const std::string& CurrentDirectoryPrefix()
{
    static const std::string none;
    static std::string prefix;
    if (Session == nullptr || Session->CurrentDirectory.empty()) return none;
    prefix = Session->CurrentDirectory;
    if (prefix.back() != '/') prefix += '/';
    return prefix;
}
