// Files by DOS name: names resolved without regard to case through open
// folder descriptors, byte files for copying, and erasing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "runtime/text.h"

// The POSIX path that a DOS-style name stands for: '\' and '/' separate,
// each existing component is found without regard to case (of several, the
// one in upper case, else the first in byte order), a component that does
// not exist keeps the given spelling. For messages and tests: the program
// itself never opens a file by a path string.
std::string ResolveName(const Text& name);

// Each action of the program runs between these: a folder walked once in it
// is the folder that the rest of the action reads and writes, even when its
// name is given to another folder meanwhile.
void BeginFileAction();
void EndFileAction();
// Before a key wait: the action's folder locks are let go of (its next
// change takes them again), so that no other copy of the program waits on a
// SysOp who has not answered yet. What the action walked stays kept.
void LetGoOfFolderLocks();
// While on, a file opened only to be read takes no folder lock in an action,
// and so waits for no other copy at work: what only reads (the
// configuration at start-up) never waits. A replaced file is read whole
// either way.
void ReadWithoutWaiting(bool on);
bool ReadsWaitForLocks();

// Where a directory text came from. One that a file held (the preset from
// the configuration file) is walked and worked on, when the program runs as
// root, as the owner of that file, whoever owns the folder; `file` is the
// open file it was read from. One that the SysOp typed or accepted is worked
// on as its folder's owner.
struct TextFile;
void NoteFolderNamedBy(const Text& directory, const TextFile& file);
void NoteFolderTyped(const Text& directory);
// False when a file named the folder and that file's owner could not add
// and remove names there: the folder must then be asked for.
bool FolderFitForWork(const Text& directory);

// The folder that the directory text names, as the file system spells it:
// a full path from the top, each component in its spelling on disk, "."
// and ".." taken as the walk took them (a ".." after a link leads to the
// link target's parent, as the kernel takes it), ending in the separator.
// Empty, with the code left pending, when the folder cannot be found.
std::string FolderAsSpelled(const Text& directory);
// The first name on the way down from the folder `top` to the folder
// `folder` (both as spelled, `folder` within `top`) that stands in its
// folder beside another name differing from it only in case, said as
// "\"lord\" and \"LORD\" in /opt/bbs/"; empty when there is none.
std::string CaseTwinOnTheWay(const std::string& top, const std::string& folder);
// Whether whom the program acts as where `name` stands could make a change
// there: make, replace or remove names in its folder, or (`appending` to a
// file that is there) write that file. When it could not, the code the
// change would meet is left pending, with the reason "`shown`: would fail:
// ...": a dry run tells what the real run would meet.
bool ChangeWouldBeAllowed(const Text& name, bool appending, const std::string& shown);
// Whether the host's file names compare without regard to case.
bool HostNamesIgnoreCase();

// True when `name` is a regular file that can be opened for reading. Never
// leaves an error pending.
bool FileCanBeRead(const Text& name);

struct Folder;

struct ByteFile {
    std::intptr_t Handle = -1;
    bool Written = false;  // created for writing: flushed at the close
    std::string Name;      // as the program named it, for the reason of a failure
    std::shared_ptr<Folder> Where;  // the folder written in, where the platform needs it
    long long Offset = -1;  // reading at this offset; -1: where the file stands
    long long Left = -1;    // bytes that may still be read; -1 for all
    ByteFile() = default;
    ByteFile(const ByteFile&) = delete;
    ByteFile& operator=(const ByteFile&) = delete;
    ~ByteFile();
};

void OpenBytesForReading(ByteFile& file, const Text& name);
void CreateBytes(ByteFile& file, const Text& name);
// The count read; 0 at the end or on a failure (left pending).
std::size_t ReadBytes(ByteFile& file, char* buffer, std::size_t size);
// A write that writes fewer bytes than it was given fails with 101.
void WriteBytes(ByteFile& file, const char* buffer, std::size_t size);
void CloseBytes(ByteFile& file);

// Erases a file. A file that nobody may write (the DOS read-only attribute)
// is refused with access denied, as DOS refuses it.
void EraseFile(const Text& name);
