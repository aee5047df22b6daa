// Runs the whole program in-process on a scripted session: keys in, a clock
// that moves only when the program waits, the screen and files read back.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "runtime/failure.h"
#include "runtime/host.h"
#include "runtime/screen.h"

// A key script: text is typed as it stands; Extended() adds a PC extended key.
struct Keys {
    std::vector<int> Codes;
    Keys() = default;
    Keys(const char* typed) { Type(typed); }
    Keys& Type(const std::string& typed);
    Keys& Enter() { return Code(13); }
    Keys& Escape() { return Code(27); }
    Keys& Code(int code);
    Keys& Extended(int scanCode);  // 0, then the scan code
};

inline Keys operator+(Keys first, const Keys& second)
{
    first.Codes.insert(first.Codes.end(), second.Codes.begin(), second.Codes.end());
    return first;
}

namespace Scan {
constexpr int Up = 72, Down = 80, Left = 75, Right = 77, Home = 71, End = 79, PageUp = 73, PageDown = 81, Insert = 82,
              Delete = 83, F1 = 59;
}

// The separator of the system's own paths: '/' on POSIX, '\\' on Windows.
inline std::string PathSeparator() { return std::string(1, static_cast<char>(std::filesystem::path::preferred_separator)); }

// A temporary directory, removed at the end of the test.
struct TempDir {
    std::filesystem::path Path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string Slash() const { return Path.string() + PathSeparator(); }
};

std::string ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);
void AppendFileBytes(const std::filesystem::path& path, const std::string& bytes);

// A path as the program's own bytes name it: as it stands on POSIX, in code
// page 437 on Windows.
std::string ProgramBytes(const std::filesystem::path& path);

struct ProgramRun {
    ScriptedSession Session;
    ProgramStop Stop{-1, 0};

    // Program file at `programDirectory`/zorlacfg.exe, current directory the same.
    explicit ProgramRun(const std::filesystem::path& programDirectory);
    ProgramStop Run(const Keys& keys);
};

// A row of the screen as text, trailing blanks dropped.
std::string ScreenRow(int row);
std::string ScreenRow(const ScreenMemory& screen, int row);
// The rows from the first that starts with `text` to the bottom; empty
// when no row does.
std::vector<std::string> RowsFrom(const std::string& text);
std::vector<std::string> RowsFrom(const ScreenMemory& screen, const std::string& text);
// The first screen shown while the program waited that has a row starting
// with `text`; nullptr when none had.
const ScreenMemory* FrameWith(const ScriptedSession& session, const std::string& text);
// The attribute of one cell.
int AttributeAt(int column, int row);
// All rows joined with newlines, for failure messages.
std::string ScreenDump();
