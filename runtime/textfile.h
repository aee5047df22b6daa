// DOS text files on POSIX: CR LF, lone CR and lone LF end a line, Ctrl-Z ends
// the text; written lines end in CR LF. Every failure leaves a code pending.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "runtime/text.h"

enum class FileMode { Closed, Reading, Writing, Appending };

struct TextFile {
    FileMode Mode = FileMode::Closed;
    int Handle = -1;
    std::string HostPath;  // the name as resolved on this file system
    bool Temporary = false;  // removed when the program stops before it is closed

    // Reading: a window of the file.
    std::vector<char> Buffer;
    std::size_t Position = 0;
    std::size_t Filled = 0;
    bool SourceDone = false;

    // Writing: what has not reached the file yet, and where it goes.
    std::string Pending;
    long long WriteOffset = 0;
    long long CutLength = -1;  // appending after a Ctrl-Z: the file's old length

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
// An existing file, written at its end. A Ctrl-Z in its last 128 bytes cuts
// the text at the first one; a last line without a line end is ended first.
void OpenForAppending(TextFile& file, const Text& name);
// A new file that will replace another (see ReplaceFile): an old file of this
// name is overwritten; if the program stops before the file is closed, it is
// removed again.
void OpenTemporary(TextFile& file, const Text& name);

// The next line, of which the first `max` characters are kept; the rest of
// the line and its line end are skipped. At the end of the text: empty.
Text ReadLine(TextFile& file, std::size_t max = MaxTextLength);
// The next line whole, however long.
std::string ReadWholeLine(TextFile& file);
// Nothing left, or the next character is Ctrl-Z.
bool AtEndOfFile(TextFile& file);

void WriteText(TextFile& file, const std::string& text);
void WriteLineEnd(TextFile& file);
// Written files reach the disk before the close returns.
void CloseFile(TextFile& file);
// Closes without writing what is still buffered, as a stop leaves a file; a
// temporary file is removed. A closed file is left as it is.
void DiscardFile(TextFile& file);
