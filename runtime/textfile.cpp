// DOS text files: line reading with the DOS line ends plus lone LF and
// Ctrl-Z from a window of the file, and writing into a buffer that the
// platform's text file layer takes to the file.
#include "runtime/textfile.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "runtime/failure.h"
#include "runtime/text_file_system.h"

void ClearTextFileState(TextFile& file)
{
    file.Handle = -1;
    file.Mode = FileMode::Closed;
    file.Where.reset();
    file.Name.clear();
    file.Temporary = false;
    file.Replaces.clear();
    file.ReplacedHandle = -1;
    file.ReplacedLength = 0;
    file.Locked = false;
    file.Pending.clear();
    file.Buffer.clear();
    file.Position = file.Filled = 0;
    file.SourceDone = false;
    file.ReadLeft = -1;
}

static bool ReadyToRead(TextFile& file)
{
    if (PendingIoError() != 0) return false;
    if (file.Mode != FileMode::Reading) {
        SetIoError(file.Mode == FileMode::Closed ? 103 : 104);  // not open / not open for input
        return false;
    }
    return true;
}

// A line ends at CR, LF or Ctrl-Z: one table look-up a character.
static constexpr auto LineStops = [] {
    std::array<bool, 256> stops{};
    stops['\r'] = stops['\n'] = stops[static_cast<unsigned char>(CtrlZ)] = true;
    return stops;
}();

static const char* LineStop(const char* from, const char* limit)
{
    while (from < limit && !LineStops[static_cast<unsigned char>(*from)]) ++from;
    return from;
}

void ReadLineInto(TextFile& file, std::string& line, std::size_t max)
{
    line.clear();
    if (!ReadyToRead(file)) return;
    for (;;) {
        if (file.Position == file.Filled && !RefillTextFile(file)) return;
        const char* start = file.Buffer.data() + file.Position;
        const char* limit = file.Buffer.data() + file.Filled;
        const char* stop = LineStop(start, limit);
        const std::size_t run = static_cast<std::size_t>(stop - start);
        if (line.size() < max) line.append(start, std::min(run, max - line.size()));
        file.Position += run;
        if (stop == limit) continue;
        if (*stop == CtrlZ) return;  // the end of the text; it stays for AtEndOfFile
        ++file.Position;
        if (*stop == '\r') {
            if (file.Position == file.Filled) RefillTextFile(file);
            if (file.Position < file.Filled && file.Buffer[file.Position] == '\n') ++file.Position;
        }
        return;
    }
}

Text ReadLine(TextFile& file, std::size_t max)
{
    Text line;
    ReadLineInto(file, line, max);
    return line;
}

std::string ReadWholeLine(TextFile& file)
{
    std::string line;
    ReadLineInto(file, line);
    return line;
}

bool AtEndOfFile(TextFile& file)
{
    if (!ReadyToRead(file)) return true;  // never let a failed file look endless
    if (file.Position == file.Filled && !RefillTextFile(file)) return true;
    return file.Buffer[file.Position] == CtrlZ;
}

static bool ReadyToWrite(TextFile& file)
{
    if (PendingIoError() != 0) return false;
    if (file.Mode != FileMode::Writing && file.Mode != FileMode::Appending) {
        SetIoError(file.Mode == FileMode::Closed ? 103 : 105);  // not open / not open for output
        return false;
    }
    return true;
}

void WriteText(TextFile& file, const std::string& text)
{
    if (!ReadyToWrite(file)) return;
    file.Pending += text;
    if (file.Mode == FileMode::Writing && file.Pending.size() >= WriteWindow) FlushTextFile(file);
}

void WriteLineEnd(TextFile& file) { WriteText(file, "\r\n"); }

