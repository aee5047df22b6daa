// DOS text files on POSIX: CR LF, lone CR and lone LF end a line, Ctrl-Z ends
// the text; written lines end in CR LF. Every failure leaves a code pending.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/text.h"

struct Folder;
struct ReadAhead;

enum class FileMode { Closed, Reading, Writing, Appending };

struct TextFile {
    FileMode Mode = FileMode::Closed;
    std::intptr_t Handle = -1;      // the platform's handle of the open file
    std::shared_ptr<Folder> Where;  // the open folder that holds the file
    std::string Name;               // its name there
    std::string Given;              // the name as the program gave it, for a file it writes
    bool KeptForCopy = false;       // written anew: a copy of it in the action reads what was written

    // Reading: a window of the file.
    std::vector<char> Buffer;
    std::size_t Position = 0;
    std::size_t Filled = 0;
    bool SourceDone = false;
    long long ReadLeft = -1;  // bytes that may still be read; -1 for all
    std::shared_ptr<ReadAhead> Ahead;  // a large file read ahead on a thread of its own

    // Writing: what has not reached the file yet. Appended text all goes
    // in one write at the close.
    std::string Pending;

    // A new file that replaces another one in the same folder.
    bool Temporary = false;       // removed again unless the replacement is made
    std::string Replaces;         // the name of the file replaced
    std::intptr_t ReplacedHandle = -1;  // that file, as it was read
    long long ReplacedLength = 0;  // its length when it was read
    long long CarriedTo = 0;       // how far what was appended to it since has been carried over
    bool Locked = false;          // the folder is locked against other copies of the program

    // Appending: where the text ended when the file was opened (the first
    // Ctrl-Z of its last 128 bytes; -1 for none), what stood from there to
    // the file's end then, and its length then.
    // A replacement of such a file: what it leaves out after the mark, as
    // long as it still stands there when what others appended is carried over.
    long long TextEnd = -1;
    std::string HiddenTail;
    long long OpenedLength = 0;

    TextFile() = default;
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;
    ~TextFile();
};

// An existing file, read only.
void OpenForReading(TextFile& file, const Text& name);
// Created, or emptied when it exists.
void OpenForWriting(TextFile& file, const Text& name);
// A new file; where a file of that name stands already (one that could not
// be read, say) it is refused with access denied, never emptied.
void OpenForCreating(TextFile& file, const Text& name);
// An existing file, written at its end as it is at the close: a Ctrl-Z in
// its last 128 bytes cuts the text at the first one, and a last line
// without a line end is ended first.
void OpenForAppending(TextFile& file, const Text& name);

// A rewrite of the existing file `name`: `old` is opened for reading, and
// `replacement` is created new as `temporaryName` in the folder of the file
// that `name` leads to (a leftover of that name goes first). Until the
// replacement is made or given up, no other copy of the program changes
// that folder's files. A file that nobody may write (DOS's read-only file)
// is refused with access denied.
void OpenForReplacing(TextFile& old, TextFile& replacement, const Text& name, const Text& temporaryName);
// Puts the replacement in place of the file that was read: flushed, given
// the old file's owner, group and permission bits, renamed over it in one
// step, the folder flushed; text that another program appended to the old
// file meanwhile is carried over. Whatever stops the program, the name
// holds the old content or the new, whole; a failure removes the new file.
void CommitReplacement(TextFile& replacement);
// The files that replacements took the place of are let go of once the
// screen shows what came after: the system gives a large file's blocks and
// cached pages back at that last close (some 20 ms for 70 MB), which the
// result need not wait for. Called when the screen has been shown, and at
// the end of a run; a command from a script, which shows none, closes at once.
void ReleaseReplacedFiles();

// The next line, of which the first `max` characters are kept; the rest of
// the line and its line end are skipped. At the end of the text: empty.
Text ReadLine(TextFile& file, std::size_t max = MaxTextLength);
// The next line whole, however long.
std::string ReadWholeLine(TextFile& file);
// ReadLine into `line`, whose storage is kept from line to line: a long list
// is read without a new string for each line.
void ReadLineInto(TextFile& file, std::string& line, std::size_t max = std::string::npos);
// Lines that may be of any length are read in pieces of this size.
constexpr std::size_t LinePieceLength = 64 * 1024;
// The next piece of the current line into `piece`, whose storage is kept
// from piece to piece: true when the line ended with it (its line end is
// passed, or the text ended), false when more of the line follows, in which
// case the piece is `max` characters long. At the end of the text: empty,
// and true.
bool ReadLinePiece(TextFile& file, std::string& piece, std::size_t max = LinePieceLength);
// Passes over the rest of the current line as far as the read window goes,
// a window all read filled anew first: true when the line ended, as for
// ReadLinePiece. A line of any length is passed a window at a time.
bool PassLinePiece(TextFile& file);
// Nothing left, or the next character is Ctrl-Z.
bool AtEndOfFile(TextFile& file);
// What the read window holds that is not read yet, for a caller that takes
// whole lines from it in place; a window all read is filled anew first, as
// the next line read would fill it. Empty at the end of the file, or with a
// failure left pending.
std::string_view UnreadWindow(TextFile& file);
// Passes over the first `count` characters of UnreadWindow.
void PassUnread(TextFile& file, std::size_t count);

void WriteText(TextFile& file, const std::string& text);
void WriteLineEnd(TextFile& file);
// WriteText of characters that stand elsewhere (the window of a file being
// read): taken to the file at the same points, without a string of them.
void WriteTextBytes(TextFile& file, std::string_view bytes);
// Takes back the last `count` bytes written to a file opened for writing (a
// replacement, say: a line found unwanted only at its end): dropped while
// they are pending, cut off the file once they reached it. What is written
// next follows what is left.
void TakeBackWritten(TextFile& file, long long count);
// Written files reach the disk before the close returns.
void CloseFile(TextFile& file);
// Closes without writing what is still buffered, as a stop leaves a file; a
// replacement not yet made is removed. A closed file is left as it is.
void DiscardFile(TextFile& file);
