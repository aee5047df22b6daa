// The in-process harness for whole-program tests.
#include "scripted_run.h"

#include <fstream>
#include <random>
#include <sstream>

#include "installer/main_menu.h"
#include "runtime/screen.h"
#ifdef _WIN32
#include "runtime/windows/system_text.h"
#endif

Keys& Keys::Type(const std::string& typed)
{
    for (unsigned char c : typed) Codes.push_back(c);
    return *this;
}

Keys& Keys::Code(int code)
{
    Codes.push_back(code);
    return *this;
}

Keys& Keys::Extended(int scanCode)
{
    Codes.push_back(0);
    Codes.push_back(scanCode);
    return *this;
}

TempDir::TempDir()
{
    std::random_device random;
    for (;;) {
        Path = std::filesystem::temp_directory_path() / ("zorla-test-" + std::to_string(random()));
        if (std::filesystem::create_directory(Path)) break;
    }
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::permissions(Path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(Path, ignored);
}

std::string ReadFileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

void AppendFileBytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << bytes;
}

std::string ProgramBytes(const std::filesystem::path& path)
{
#ifdef _WIN32
    return BytesFromWide(path.wstring());
#else
    return path.string();
#endif
}

ProgramRun::ProgramRun(const std::filesystem::path& programDirectory)
{
    Session.ProgramPath = ProgramBytes(programDirectory / "zorlacfg.exe");
    Session.CurrentDirectory = ProgramBytes(programDirectory);
}

ProgramStop ProgramRun::Run(const Keys& keys)
{
    Session.Keys.assign(keys.Codes.begin(), keys.Codes.end());
    Session.Frames.clear();
    UseScriptedSession(&Session);
    Stop = RunProgram();
    UseScriptedSession(nullptr);
    return Stop;
}

std::string ScreenRow(const ScreenMemory& screen, int row)
{
    std::string text;
    for (int column = 1; column <= ScreenColumns; ++column) text += static_cast<char>(CellCharacter(screen, column, row));
    const std::size_t end = text.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

std::string ScreenRow(int row) { return ScreenRow(Screen, row); }

std::vector<std::string> RowsFrom(const ScreenMemory& screen, const std::string& text)
{
    std::vector<std::string> rows;
    for (int row = 1; row <= ScreenRows; ++row) {
        const std::string shown = ScreenRow(screen, row);
        if (rows.empty() && shown.rfind(text, 0) != 0) continue;
        rows.push_back(shown);
    }
    return rows;
}

std::vector<std::string> RowsFrom(const std::string& text) { return RowsFrom(Screen, text); }

const ScreenMemory* FrameWith(const ScriptedSession& session, const std::string& text)
{
    for (const ScreenMemory& frame : session.Frames)
        if (!RowsFrom(frame, text).empty()) return &frame;
    return nullptr;
}

int AttributeAt(int column, int row) { return CellAttribute(Screen, column, row); }

std::string ScreenDump()
{
    std::string dump;
    for (int row = 1; row <= ScreenRows; ++row) dump += std::to_string(row) + "|" + ScreenRow(row) + "\n";
    return dump;
}
