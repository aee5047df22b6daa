// The choice between the real system and a test's scripted session, and the
// program's own path.
#include "runtime/host.h"

#include <climits>
#include <unistd.h>

static ScriptedSession* Session = nullptr;

void UseScriptedSession(ScriptedSession* session) { Session = session; }
ScriptedSession* CurrentScriptedSession() { return Session; }

std::string ProgramPath()
{
    if (Session != nullptr) return Session->ProgramPath;
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return std::string();
    return std::string(path, static_cast<std::size_t>(length));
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
