// The choice between the real system and a test's scripted session, and the
// program's own path.
#include "runtime/host.h"

#include "runtime/failure.h"
#include "runtime/system_host.h"

static ScriptedSession* Session = nullptr;
static bool Headless = false;
static std::string ProgramName;

void UseScriptedSession(ScriptedSession* session) { Session = session; }
ScriptedSession* CurrentScriptedSession() { return Session; }

void UseHeadlessRuntime(bool headless) { Headless = headless; }
bool RunningHeadless() { return Headless; }

void RememberProgramName(const char* argument0) { ProgramName = argument0 != nullptr ? argument0 : ""; }
const std::string& ProgramNameGiven() { return ProgramName; }

std::string ProgramPath()
{
    const std::string path = Session != nullptr ? Session->ProgramPath : SystemProgramPath(ProgramName);
    if (path.empty()) SetIoErrorBecause(2, "cannot find the program's own file (" + (ProgramName.empty() ? std::string("no name") : ProgramName) + ")");
    return path;
}

std::string ProgramFolder()
{
    const std::string path = ProgramPath();
    if (path.empty()) return path;
    const std::size_t end = SystemFolderEnd(path);
    if (end == std::string::npos) {
        SetIoError(2);  // no folder to be had: better stopped than a made-up one
        return std::string();
    }
    std::string folder = path.substr(0, end);
    NoteProgramFolder(folder);
    return folder;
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

std::string CurrentFolder()
{
    if (Session != nullptr && !Session->CurrentDirectory.empty()) return Session->CurrentDirectory;
    const std::string folder = SystemCurrentFolder();
    if (folder.empty()) SetIoErrorBecause(3, "cannot find the current directory");
    return folder;
}

char FolderSeparator() { return SystemFolderSeparator(); }

static bool IsSeparator(char c) { return c == '/' || (FolderSeparator() == '\\' && c == '\\'); }

std::string AbsoluteFolder(const std::string& given)
{
    if (SystemPathIsAbsolute(given)) return given;
    std::string folder = CurrentFolder();
    if (folder.empty()) return folder;
    std::size_t at = 0;
    while (at < given.size()) {
        std::size_t end = at;
        while (end < given.size() && !IsSeparator(given[end])) ++end;
        const std::string component = given.substr(at, end - at);
        if (!component.empty() && component != ".") {
            if (!IsSeparator(folder.back())) folder += FolderSeparator();
            folder += component;
        }
        at = end + 1;
    }
    return folder;
}
