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
    file.Given.clear();
    file.KeptForCopy = false;
    file.CarriedTo = 0;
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
    file.Ahead.reset();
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

// Passes the line end at `stop`, a Ctrl-Z left for AtEndOfFile: CR LF,
// lone CR and lone LF each end a line, a CR LF across the window's edge too.
static bool PassLineEnd(TextFile& file, const char* stop)
{
    if (*stop == CtrlZ) return true;  // the end of the text; it stays for AtEndOfFile
    ++file.Position;
    if (*stop == '\r') {
        if (file.Position == file.Filled) RefillTextFile(file);
        if (file.Position < file.Filled && file.Buffer[file.Position] == '\n') ++file.Position;
    }
    return true;
}

// Reads on in the current line, keeping its characters in `line` up to
// `keep` of them. To the end of the line, the rest of a longer one is
// skipped; otherwise the reading stops once `keep` are kept and the line
// goes on (false). True when the line has ended: its line end passed (a
// Ctrl-Z stays for AtEndOfFile), or the text ended.
static bool ReadOnInLine(TextFile& file, std::string& line, std::size_t keep, bool toItsEnd)
{
    for (;;) {
        if (file.Position == file.Filled && !RefillTextFile(file)) return true;
        const char* start = file.Buffer.data() + file.Position;
        const char* limit = file.Buffer.data() + file.Filled;
        const std::size_t room = keep - std::min(keep, line.size());
        const char* scanned = toItsEnd || room >= static_cast<std::size_t>(limit - start) ? limit : start + room;
        const char* stop = LineStop(start, scanned);
        const std::size_t run = static_cast<std::size_t>(stop - start);
        line.append(start, std::min(run, room));
        file.Position += run;
        if (stop == limit) continue;
        if (!LineStops[static_cast<unsigned char>(*stop)]) return false;  // a full piece; the line goes on
        return PassLineEnd(file, stop);
    }
}

void ReadLineInto(TextFile& file, std::string& line, std::size_t max)
{
    line.clear();
    if (!ReadyToRead(file)) return;
    ReadOnInLine(file, line, max, true);
}

bool ReadLinePiece(TextFile& file, std::string& piece, std::size_t max)
{
    piece.clear();
    if (!ReadyToRead(file)) return true;  // never let a failed file look endless
    return ReadOnInLine(file, piece, max, false);
}

bool PassLinePiece(TextFile& file)
{
    if (!ReadyToRead(file)) return true;
    if (file.Position == file.Filled && !RefillTextFile(file)) return true;
    const char* start = file.Buffer.data() + file.Position;
    const char* limit = file.Buffer.data() + file.Filled;
    const char* stop = LineStop(start, limit);
    file.Position += static_cast<std::size_t>(stop - start);
    return stop != limit && PassLineEnd(file, stop);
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

std::string_view UnreadWindow(TextFile& file)
{
    if (!ReadyToRead(file)) return {};
    if (file.Position == file.Filled && !RefillTextFile(file)) return {};
    return std::string_view(file.Buffer.data() + file.Position, file.Filled - file.Position);
}

void PassUnread(TextFile& file, std::size_t count) { file.Position += std::min(count, file.Filled - file.Position); }

static bool ReadyToWrite(TextFile& file)
{
    if (PendingIoError() != 0) return false;
    if (file.Mode != FileMode::Writing && file.Mode != FileMode::Appending) {
        SetIoError(file.Mode == FileMode::Closed ? 103 : 105);  // not open / not open for output
        return false;
    }
    return true;
}

void WriteText(TextFile& file, const std::string& text) { WriteTextBytes(file, text); }

void WriteLineEnd(TextFile& file) { WriteText(file, "\r\n"); }

void WriteTextBytes(TextFile& file, std::string_view bytes)
{
    if (!ReadyToWrite(file)) return;
    // A file written anew goes to the disk in whole windows, each at an
    // offset that is a multiple of the window: a write that starts or ends
    // within a page costs the file system about twice as much.
    while (file.Mode == FileMode::Writing && file.Pending.size() + bytes.size() >= WriteWindow) {
        const std::size_t filling = WriteWindow - file.Pending.size();
        file.Pending.append(bytes.substr(0, filling));
        bytes.remove_prefix(filling);
        if (!FlushTextFile(file)) return;
    }
    file.Pending.append(bytes);
}

void TakeBackWritten(TextFile& file, long long count)
{
    if (!ReadyToWrite(file)) return;
    const std::size_t pending = file.Pending.size();
    if (count <= static_cast<long long>(pending)) {
        file.Pending.resize(pending - static_cast<std::size_t>(count));
        return;
    }
    file.Pending.clear();
    CutWrittenFile(file, count - static_cast<long long>(pending));
}

