// Creating, scanning, appending to and rewriting LORD's add-on list.
#include "hostfiles/module_list.h"

#include <algorithm>
#include <source_location>
#include <string_view>

#include "console/display_writer.h"
#include "console/held_back_lines.h"
#include "hostfiles/list_in_bulk.h"
#include "installer/program_state.h"
#include "runtime/dry_run.h"
#include "runtime/failure.h"
#include "runtime/files.h"
#include "runtime/host.h"
#include "support/file_changes.h"
#include "support/pause.h"
#include "support/text_routines.h"

static bool IsCommentLine(const std::string& line) { return !line.empty() && line[0] == ';'; }

// "(n) line" as the lists are shown while they are read; the screen takes
// the first 255 characters of a longer line. Both ways of reading report a
// failure pending here at the same place.
static void ShowListLine(const std::string& line, ListReading reading)
{
    ++State.EntryNumber;
    const std::source_location here = std::source_location::current();
    if (reading == ListReading::InBulk) ShowNumberedLine(State.EntryNumber, line, here);
    else WriteNumberedLine(State.EntryNumber, line, here);
}

// Whatever way an operation ends, the lines it held back are on the screen
// before anything that follows; a stop that unwinds past it has drawn them
// already, but for a failure the checks never saw (out of memory).
struct HeldLinesDrawn {
    HeldLinesDrawn() = default;
    HeldLinesDrawn(const HeldLinesDrawn&) = delete;
    HeldLinesDrawn& operator=(const HeldLinesDrawn&) = delete;
    ~HeldLinesDrawn()
    {
        try {
            DrawHeldBackLines();
        } catch (...) {
            // Unwinding already: the stop on its way tells what went wrong.
        }
    }
};

// Both names looked for begin with a Z, and taking colour codes out never
// brings one in: a text without one is passed over unsearched.
static bool HoldsZ(std::string_view text)
{
    for (char c : text)
        if ((c | 0x20) == 'z') return true;
    return false;
}

// The last scan that read the whole list, up to its end, and where it was.
static struct {
    Text Folder;
    bool Whole = false;
    ListTaken Taken;
} LastScan;

void CreateModuleList()
{
    const Text name = State.HostDir + "3RDPARTY.DAT";
    // Only called when the list cannot be read: a list that is there but
    // unreadable is refused, never emptied.
    OpenForCreating(State.WorkFile, FileToChange(name));
    CheckIo();
    CloseFile(State.WorkFile);
    CheckIo();
    OpenForAppending(State.WorkFile, FileToChange(name));
    CheckIo();
    WriteText(State.WorkFile, ";3RDPARTY.DAT file created by Zorla'y Bistro v1.5 " + DateStamp() + " " + TimeStamp());
    WriteLineEnd(State.WorkFile);
    CheckIo();
    CloseFile(State.WorkFile);
    CheckIo();
    LastScan.Whole = false;
    ReportFileChange(name, FileChange::Created);
}

// Whether the menu text, colour codes taken out (a backquote and the
// character after it), holds "ZORLA'S BISTRO" in any case. Stripped into a
// buffer kept from line to line: the scan of a long list makes no strings.
static bool NamesTheAddOn(const std::string& menuText)
{
    if (!HoldsZ(menuText)) return false;
    static Text stripped;
    StripColourCodesInto(menuText, stripped);
    return UpperTextContains(stripped, "ZORLA'S BISTRO");
}

// The first 255 characters of the next line into ListLine; the rest of a
// longer one is passed over a window at a time, each checked, so that a
// break is heard within a line of any length. With `taken`, what is passed
// is counted there.
static void ReadShownPart(TextFile& list, ListTaken* taken)
{
    bool ended = taken ? ReadLinePieceTaken(list, State.ListLine, MaxTextLength, *taken)
                       : ReadLinePiece(list, State.ListLine, MaxTextLength);
    CheckListing();
    while (!ended) {
        ended = taken ? PassLinePieceTaken(list, *taken) : PassLinePiece(list);
        CheckListing();
    }
}

bool FindModuleEntry(ListReading reading)
{
    OpenForReading(State.WorkFile, FileToRead(State.HostDir + "3RDPARTY.DAT"));
    CheckIo();
    State.EntryNumber = 0;
    State.EntryFound = false;
    LastScan.Whole = false;
    ListTaken taken;
    ListTaken* counted = reading == ListReading::InBulk ? &taken : nullptr;
    HeldLinesDrawn drawn;
    // An entry's command line is passed over; its menu text follows (empty
    // at the end), and only after it, or after a comment line, may the list end.
    bool awaitingMenuText = false;
    for (;;) {
        if (reading != ListReading::InBulk || !ScanInBulk(State.WorkFile, awaitingMenuText, taken)) {
            ReadShownPart(State.WorkFile, counted);
            if (!awaitingMenuText) {
                awaitingMenuText = !IsCommentLine(State.ListLine);
            } else {
                awaitingMenuText = false;
                ShowListLine(State.ListLine, reading);
                if (NamesTheAddOn(State.ListLine)) {
                    State.ListLine = StripColourCodes(State.ListLine);
                    State.EntryFound = true;
                    break;
                }
            }
        }
        if (awaitingMenuText) continue;
        const bool listEnded = AtEndOfFile(State.WorkFile);
        CheckListing();
        if (listEnded) break;
    }
    // Read to its very end, not to a Ctrl-Z: what follows one is not counted.
    if (counted != nullptr && !State.EntryFound && UnreadWindow(State.WorkFile).empty()) {
        CheckListing();
        LastScan = {State.HostDir, true, taken};
    }
    DrawHeldBackLines();
    CloseFile(State.WorkFile);
    CheckIo();
    return State.EntryFound;
}

// The first 255 characters of the next line of `list` into `line`, the rest
// passed over.
static void ReadFirstPart(TextFile& list, std::string& line)
{
    bool ended = ReadLinePiece(list, line, MaxTextLength);
    CheckIo();
    while (!ended) {
        ended = PassLinePiece(list);
        CheckIo();
    }
}

Text ListedEntryCommand()
{
    TextFile list;
    OpenForReading(list, FileToRead(State.HostDir + "3RDPARTY.DAT"));
    CheckIo();
    std::string command, line;
    Text found;
    bool awaitingMenuText = false;
    for (;;) {
        ReadFirstPart(list, line);
        if (!awaitingMenuText) {
            awaitingMenuText = !IsCommentLine(line);
            command = line;
        } else {
            awaitingMenuText = false;
            if (NamesTheAddOn(line)) {
                found = command;
                break;
            }
        }
        if (awaitingMenuText) continue;
        const bool ended = AtEndOfFile(list);
        CheckIo();
        if (ended) break;
    }
    CloseFile(list);
    CheckIo();
    return found;
}

// The line feeds of the file `name`, and a last line that has none, as
// lines: what a list holds for a line number when no scan counted it.
static long long LinesIn(const Text& name)
{
    ByteFile file;
    OpenBytesForReading(file, name);
    CheckIo();
    long long lines = 0;
    char last = '\n';
    static char buffer[64 * 1024];
    for (;;) {
        const std::size_t count = ReadBytes(file, buffer, sizeof buffer);
        CheckIo();
        if (count == 0) break;
        lines += std::count(buffer, buffer + count, '\n');
        last = buffer[count - 1];
    }
    CloseBytes(file);
    CheckIo();
    return last == '\n' ? lines : lines + 1;
}

// The line that the entry just appended starts at, by the line feeds before
// it. Where the scan read the whole list, its count stands for the list
// as it was, which the append ended with CR LF when its last line had no
// line end; lines that another program appends between the scan and the
// append are then not among those counted. Else the list is counted now.
static long long AppendedEntryLine()
{
    if (!LastScan.Whole || LastScan.Folder != State.HostDir)
        return LinesIn(FileToRead(State.HostDir + "3rdparty.dat")) - 1;
    const ListTaken& taken = LastScan.Taken;
    const bool endedFirst = taken.Bytes > 0 && taken.Last != '\n' && taken.Last != '\r';
    return taken.LineFeeds + (endedFirst ? 1 : 0) + 1;
}

void AppendModuleEntry(const Text& entryCommand, const Text& entryMenuText)
{
    OpenForAppending(State.WorkFile, FileToAppend(State.HostDir + "3rdparty.dat"));
    CheckIo();
    CodedWriteLn(JoinText("  `0Appending Line 1: `%", entryCommand));
    WriteText(State.WorkFile, entryCommand);
    WriteLineEnd(State.WorkFile);
    CheckIo();
    PauseHundredths(20);
    CodedWriteLn(JoinText("  `0Appending Line 2: `%", entryMenuText));
    WriteText(State.WorkFile, entryMenuText);
    WriteLineEnd(State.WorkFile);
    CheckIo();
    // Both lines reach the list together, at the close.
    CloseFile(State.WorkFile);
    CheckIo();
    if (FileChangesSaid()) ReportEntryAdded(State.HostDir + "3rdparty.dat", AppendedEntryLine());
    LastScan.Whole = false;  // the list has grown since
    PauseHundredths(20);
}

// Whether the line read so far, of which `piece` is the latest part,
// mentions ZORLA.EXE in any case. `seam` keeps the last characters of the
// parts before, so that the name is found where it crosses from one piece
// into the next.
static bool MentionsTheProgram(const std::string& piece, std::string& seam)
{
    constexpr std::string_view programName = "ZORLA.EXE";
    constexpr std::size_t overlap = programName.size() - 1;
    seam.append(piece, 0, overlap);
    const bool found = (HoldsZ(seam) || HoldsZ(piece)) &&
                       (UpperTextContains(seam, programName) || UpperTextContains(piece, programName));
    if (piece.size() >= overlap) seam.assign(piece, piece.size() - overlap);
    else if (seam.size() > overlap) seam.erase(0, seam.size() - overlap);
    return found;
}

// The check of what is written to the new list: one place, whichever way
// the list is read.
static void CheckCopy() { CheckListing(); }

// One line of the list, read a piece at a time, shown numbered and, unless
// `copy` is false, copied to the new list with its line end. Whether the
// line mentions ZORLA.EXE is known only at its end: what was copied of such
// a line is taken back from the new list. True for such a line.
static bool PassListLine(TextFile& newList, bool copy, ListReading reading)
{
    static std::string seam;  // kept from line to line: a list can be long
    seam.clear();
    bool mentioned = false;
    long long copied = 0;
    for (bool first = true;; first = false) {
        const bool ended = ReadLinePiece(State.WorkFile, State.ListLine);
        CheckListing();
        if (first) ShowListLine(State.ListLine, reading);  // the screen takes only the line's start
        if (!mentioned && MentionsTheProgram(State.ListLine, seam)) {
            mentioned = true;
            if (copied > 0) {
                TakeBackWritten(newList, copied);
                CheckCopy();
            }
        }
        if (copy && !mentioned) {
            WriteText(newList, State.ListLine);
            CheckCopy();
            copied += static_cast<long long>(State.ListLine.size());
        }
        if (ended) break;
    }
    if (copy && !mentioned) {
        WriteLineEnd(newList);
        CheckCopy();
    }
    return mentioned;
}

// The rewrite of the list without the add-on's entry. A list that holds
// none is put in place again, or without `keepUnchanged` left as it was,
// its new copy given up.
static bool RewriteWithoutEntry(ListReading reading, bool keepUnchanged)
{
    // The new list is built as 3RDPARTY.HOL beside the list it replaces.
    TextFile newList;
    OpenForReplacing(State.WorkFile, newList, FileToChange(State.HostDir + "3RDPARTY.DAT"), "3RDPARTY.HOL");
    CheckIo();
    bool skipNext = false;
    bool entryRemoved = false;
    State.EntryNumber = 0;
    HeldLinesDrawn drawn;
    for (;;) {
        // Lines are copied whole, however long, yet never held whole; only
        // the screen cuts them.
        // Nobody sees the screen of a command from a script: its lines are
        // only copied.
        if (reading == ListReading::InBulk && !skipNext &&
            (RunningHeadless() ? CopyInBulk(State.WorkFile, newList) : ListInBulk(State.WorkFile, newList))) {
            CheckCopy();
        } else if (PassListLine(newList, !skipNext, reading)) {
            CodedWriteLn("  `4** `%GOT IT!  Found what to delete... `4**");
            entryRemoved = true;
            skipNext = true;
        } else {
            skipNext = false;
        }
        const bool listEnded = AtEndOfFile(State.WorkFile);
        CheckListing();
        if (listEnded) break;
    }
    DrawHeldBackLines();
    CloseFile(State.WorkFile);
    CheckIo();
    if (!entryRemoved && !keepUnchanged) {
        DiscardFile(newList);
        CheckIo();
        return false;
    }
    // The new list is on the disk before it takes the old one's name in one
    // step: at no moment is the list missing or half written.
    CommitReplacement(newList);
    CheckIo();
    ReportFileChange(State.HostDir + "3rdparty.dat", entryRemoved ? FileChange::EntryRemoved : FileChange::Rewritten);
    return entryRemoved;
}

bool RemoveModuleEntry(ListReading reading) { return RewriteWithoutEntry(reading, true); }

bool RemoveModuleEntryIfListed() { return RewriteWithoutEntry(ListReading::InBulk, false); }

bool ListMentionsTheProgram(ListReading reading)
{
    TextFile list;
    OpenForReading(list, FileToRead(State.HostDir + "3RDPARTY.DAT"));
    CheckIo();
    if (reading == ListReading::InBulk) {
        const bool named = ListNamesTheProgramInBulk(list);
        CloseFile(list);
        CheckIo();
        return named;
    }
    std::string piece;
    std::string seam;
    bool mentioned = false;
    for (bool lineEnded = true; !mentioned;) {
        if (lineEnded) seam.clear();
        lineEnded = ReadLinePiece(list, piece);
        CheckIo();
        mentioned = MentionsTheProgram(piece, seam);
        if (lineEnded) {
            const bool listEnded = AtEndOfFile(list);
            CheckIo();
            if (listEnded) break;
        }
    }
    CloseFile(list);
    CheckIo();
    return mentioned;
}
