// Creating, scanning, appending to and rewriting LORD's add-on list.
#include "hostfiles/module_list.h"

#include <string_view>

#include "console/display_writer.h"
#include "installer/program_state.h"
#include "runtime/dry_run.h"
#include "runtime/failure.h"
#include "runtime/files.h"
#include "support/file_changes.h"
#include "support/pause.h"
#include "support/text_routines.h"

static bool IsCommentLine(const std::string& line) { return !line.empty() && line[0] == ';'; }

// "(n) line" as the lists are shown while they are read; the screen takes
// the first 255 characters of a longer line.
static void ShowNumberedLine(const std::string& line)
{
    ++State.EntryNumber;
    WriteNumberedLine(State.EntryNumber, line);
}

// Both names looked for begin with a Z, and taking colour codes out never
// brings one in: a text without one is passed over unsearched.
static bool HoldsZ(std::string_view text)
{
    for (char c : text)
        if ((c | 0x20) == 'z') return true;
    return false;
}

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

bool FindModuleEntry()
{
    OpenForReading(State.WorkFile, FileToRead(State.HostDir + "3RDPARTY.DAT"));
    CheckIo();
    State.EntryNumber = 0;
    State.EntryFound = false;
    for (;;) {
        ReadLineInto(State.WorkFile, State.ListLine, MaxTextLength);
        CheckIo();
        if (!IsCommentLine(State.ListLine)) {
            // The command line is passed over; its menu text follows (empty at the end).
            ReadLineInto(State.WorkFile, State.ListLine, MaxTextLength);
            CheckIo();
            ShowNumberedLine(State.ListLine);
            if (NamesTheAddOn(State.ListLine)) {
                State.ListLine = StripColourCodes(State.ListLine);
                State.EntryFound = true;
                break;
            }
        }
        const bool listEnded = AtEndOfFile(State.WorkFile);
        CheckIo();
        if (listEnded) break;
    }
    CloseFile(State.WorkFile);
    CheckIo();
    return State.EntryFound;
}

void AppendModuleEntry(const Text& entryCommand, const Text& entryMenuText)
{
    OpenForAppending(State.WorkFile, FileToChange(State.HostDir + "3rdparty.dat"));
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
    ReportFileChange(State.HostDir + "3rdparty.dat", FileChange::EntryAdded);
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

// One line of the list, read a piece at a time, shown numbered and, unless
// `copy` is false, copied to the new list with its line end. Whether the
// line mentions ZORLA.EXE is known only at its end: what was copied of such
// a line is taken back from the new list. True for such a line.
static bool PassListLine(TextFile& newList, bool copy)
{
    static std::string seam;  // kept from line to line: a list can be long
    seam.clear();
    bool mentioned = false;
    long long copied = 0;
    for (bool first = true;; first = false) {
        const bool ended = ReadLinePiece(State.WorkFile, State.ListLine);
        CheckIo();
        if (first) ShowNumberedLine(State.ListLine);  // the screen takes only the line's start
        if (!mentioned && MentionsTheProgram(State.ListLine, seam)) {
            mentioned = true;
            if (copied > 0) {
                TakeBackWritten(newList, copied);
                CheckIo();
            }
        }
        if (copy && !mentioned) {
            WriteText(newList, State.ListLine);
            CheckIo();
            copied += static_cast<long long>(State.ListLine.size());
        }
        if (ended) break;
    }
    if (copy && !mentioned) {
        WriteLineEnd(newList);
        CheckIo();
    }
    return mentioned;
}

bool RemoveModuleEntry()
{
    // The new list is built as 3RDPARTY.HOL beside the list it replaces.
    TextFile newList;
    OpenForReplacing(State.WorkFile, newList, FileToChange(State.HostDir + "3RDPARTY.DAT"), "3RDPARTY.HOL");
    CheckIo();
    bool skipNext = false;
    bool entryRemoved = false;
    State.EntryNumber = 0;
    for (;;) {
        // Lines are copied whole, however long, yet never held whole; only
        // the screen cuts them.
        if (PassListLine(newList, !skipNext)) {
            CodedWriteLn("  `4** `%GOT IT!  Found what to delete... `4**");
            entryRemoved = true;
            skipNext = true;
        } else {
            skipNext = false;
        }
        const bool listEnded = AtEndOfFile(State.WorkFile);
        CheckIo();
        if (listEnded) break;
    }
    CloseFile(State.WorkFile);
    CheckIo();
    // The new list is on the disk before it takes the old one's name in one
    // step: at no moment is the list missing or half written.
    CommitReplacement(newList);
    CheckIo();
    ReportFileChange(State.HostDir + "3rdparty.dat", entryRemoved ? FileChange::EntryRemoved : FileChange::Rewritten);
    return entryRemoved;
}

bool ListMentionsTheProgram()
{
    TextFile list;
    OpenForReading(list, FileToRead(State.HostDir + "3RDPARTY.DAT"));
    CheckIo();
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
