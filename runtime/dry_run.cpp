// The private copies of a dry run, found by the real file's path.
#include "runtime/dry_run.h"

#include "runtime/failure.h"
#include "runtime/files.h"
#include "runtime/private_folder.h"

struct DryRunState {
    bool Running = false;
    std::string Folder;
    std::vector<DryRunCopy> Copies;
};
static DryRunState Dry;

void BeginDryRun()
{
    EndDryRun();
    Dry.Folder = MakePrivateFolder();
    Dry.Running = !Dry.Folder.empty();
}

void EndDryRun()
{
    RemovePrivateFolder(Dry.Folder);
    Dry = DryRunState{};
}

bool DryRunning() { return Dry.Running; }

const std::vector<DryRunCopy>& DryRunCopies() { return Dry.Copies; }

// The file layer finds names without regard to case: every spelling of one
// file must find the same copy, also of a file that is not there yet.
static std::string KeyOfPath(std::string path)
{
    const std::size_t folderEnd = path.find_last_of("/\\") + 1;
    for (std::size_t i = folderEnd; i < path.size(); ++i)
        if (path[i] >= 'a' && path[i] <= 'z') path[i] = static_cast<char>(path[i] - 'a' + 'A');
    return path;
}

static std::string KeyOf(const Text& name) { return KeyOfPath(ResolveName(name)); }

static const DryRunCopy* CopyOf(const std::string& key)
{
    for (const DryRunCopy& copy : Dry.Copies)
        if (KeyOfPath(copy.Shown) == key) return &copy;
    return nullptr;
}

// A copy of the real file, byte for byte; every step checked.
static void CopyRealFile(const Text& real, const Text& copy)
{
    ByteFile from;
    ByteFile to;
    OpenBytesForReading(from, real);
    CheckIo();
    CreateBytes(to, copy);
    CheckIo();
    char buffer[4096];
    for (;;) {
        const std::size_t count = ReadBytes(from, buffer, sizeof buffer);
        CheckIo();
        if (count == 0) break;
        WriteBytes(to, buffer, count);
        CheckIo();
    }
    CloseBytes(from);
    CheckIo();
    CloseBytes(to);
    CheckIo();
}

Text FileToRead(const Text& name)
{
    if (!Dry.Running) return name;
    const DryRunCopy* copy = CopyOf(KeyOf(name));
    return copy != nullptr ? copy->Copy : name;
}

static Text CopyToChange(const Text& name, bool appending)
{
    if (!Dry.Running) return name;
    const std::string shown = ResolveName(name);
    ChangeWouldBeAllowed(name, appending, shown);
    if (const DryRunCopy* copy = CopyOf(KeyOfPath(shown))) return copy->Copy;
    DryRunCopy made{shown, name, Dry.Folder + std::to_string(Dry.Copies.size() + 1) + ".CPY"};
    if (FileCanBeRead(name)) CopyRealFile(name, made.Copy);
    Dry.Copies.push_back(std::move(made));
    return Dry.Copies.back().Copy;
}

Text FileToChange(const Text& name) { return CopyToChange(name, false); }
Text FileToAppend(const Text& name) { return CopyToChange(name, true); }

std::string ShownName(const Text& name)
{
    if (Dry.Running)
        if (const DryRunCopy* copy = CopyOf(KeyOf(name))) return copy->Shown;
    return ResolveName(name);
}
