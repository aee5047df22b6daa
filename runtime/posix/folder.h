// Internal to the POSIX file layer: the open directory that every name found
// in it shares, a name found there, and whether an action keeps such folders
// (with their listings and locks) until it ends. Included by every part of
// the layer: the walk that opens folders, the spellings and locks kept for
// them, whom to act as there, and the opens in files.cpp and text_files.cpp.
#pragma once

#include <memory>
#include <string>
#include <sys/types.h>

// An open directory. Shared by every name found in it, so that a folder once
// checked is the folder written.
struct Folder {
    int Handle = -1;
    bool Listable = true;  // opened for reading; otherwise only for searching
    uid_t Owner = 0;       // as stat says, or on a user's mount that user
    long long MountedBy = -1;  // on a mount a user made: that user
    gid_t Group = 0;
    mode_t Mode = 0;       // who else may change its names
    uid_t ActAs = 0;       // whom the program acts as while it works here
    gid_t ActAsGroup = 0;  // that user's group, where the system knows no such user
    dev_t Device = 0;      // which directory it is, for its listing kept in an action
    ino_t Inode = 0;
    std::string Path;      // as found on this file system, for messages only
    Folder() = default;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder();
};
using FolderRef = std::shared_ptr<Folder>;

// A name as the walk found it: the folder that holds it and its spelling
// there, or why the walk stopped short.
struct ResolvedName {
    FolderRef Where;         // the folder that holds the name; null when the walk failed
    std::string Name;        // the spelling in that folder
    bool Exists = false;     // something stands under that name
    bool IsLink = false;     // and it is a symbolic link (not followed yet)
    mode_t Mode = 0;         // what stands there: its type and permission bits
    int Error = 0;           // errno of a walk that failed
    bool ParentMissing = false;  // a folder on the way does not exist
    bool UntrustedLink = false;  // the walk met a link that may not be followed
    std::string Refused;         // why the walk refused a step, in words, when it did
};

// The folder reaches the disk with the names it holds.
void FlushFolder(const Folder& where);

// Whether an action is under way, keeping each folder walked, its listing
// and its lock until it ends. Set by KeepFolders and ForgetFolders alone.
bool KeepsFolders();
void NoteFoldersKept(bool kept);
