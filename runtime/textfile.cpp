// DOS text files: line reading with the DOS line ends plus lone LF and
// Ctrl-Z from a window of the file, and writing into a buffer that the
// platform's text file layer takes to the file.
#include "runtime/textfile.h"

#include <algorithm>
#include <cstring>

#include "runtime/failure.h"
#include "runtime/text_file_system.h"

constexpr char CtrlZ = '\x1A';

static bool ReadyToRead(TextFile& file)
{
    if (PendingIoError() != 0) return false;
    if (file.Mode != FileMode::Reading) {
        SetIoError(file.Mode == FileMode::Closed ? 103 : 104);  // not open / not open for input
        return false;
    }
    return true;
}

static std::string ReadLineKeeping(TextFile& file, std::size_t max)
{
    std::string line;
    if (!ReadyToRead(file)) return line;
    for (;;) {
        if (file.Position == file.Filled && !RefillTextFile(file)) return line;
        const char* start = file.Buffer.data() + file.Position;
        const char* stop = start;
        const char* limit = file.Buffer.data() + file.Filled;
        while (stop < limit && *stop != '\r' && *stop != '\n' && *stop != CtrlZ) ++stop;
        const std::size_t run = static_cast<std::size_t>(stop - start);
        if (line.size() < max) line.append(start, std::min(run, max - line.size()));
        file.Position += run;
        if (stop == limit) continue;
        if (*stop == CtrlZ) return line;  // the end of the text; it stays for AtEndOfFile
        ++file.Position;
        if (*stop == '\r') {
            if (file.Position == file.Filled) RefillTextFile(file);
            if (file.Position < file.Filled && file.Buffer[file.Position] == '\n') ++file.Position;
        }
        return line;
    }
}

Text ReadLine(TextFile& file, std::size_t max) { return ReadLineKeeping(file, max); }

std::string ReadWholeLine(TextFile& file) { return ReadLineKeeping(file, std::string::npos); }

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

