// Internal to the POSIX file layer: how a name is spelled in an open folder,
// found without regard to case by the twin rule, and each folder's listing
// kept for an action. Called by the walk (path_walk.cpp) for each component,
// and by the opens in files.cpp and text_files.cpp around the names they
// make and remove.
#pragma once

#include <string>
#include <sys/stat.h>

#include "runtime/posix/folder.h"

// What stands in a folder under one spelling, not followed if a link.
struct Entry {
    std::string Name;
    bool Exists = false;
    struct stat Info{};
};

// The entry under `name` exactly as spelled; Exists false when nothing
// stands there. False with `error` set on any other failure.
bool StatEntry(const Folder& where, const std::string& name, Entry& entry, int& error);
// The entry of `where` that `component` names without regard to case. Of
// several, the one in upper case if there is one, else the first in byte
// order: every spelling of a name finds the same file. A component that
// matches nothing keeps the spelling given. The upper-case spelling comes
// first in byte order, so a name found in it needs no listing; any other is
// looked up in the folder's listing, read once in an action.
bool FindEntry(const Folder& where, const std::string& component, Entry& entry, int& error);

// A folder's listing, kept for the rest of an action, follows the names that
// the program itself makes and removes there. Called right before such a
// change: whether the kept listing still shows the folder as it is (one that
// does not is dropped, and the folder is listed again when next needed).
bool FolderListingHolds(const Folder& where);
// How many folder listings have been read so far: what the kept listings
// save is seen in the tests and the benchmarks.
long long FolderListingsRead();
// A failure to tell is left pending; the change is then not to be made.
// Right after the change, with what FolderListingHolds gave before it; a
// failure to take the folder's new times is left pending.
void NoteNameMade(const Folder& where, const std::string& name, bool listingHeld);
void NoteNameGone(const Folder& where, const std::string& name, bool listingHeld);
// Where a change is undone after a failure: the kept listing is dropped, and
// the folder listed again when next needed.
void ForgetFolderListing(const Folder& where);

// Every kept listing dropped: at an action's ends, and after a stale handle.
void ForgetListings();
// A folder found stale on its share right after a change drops every kept
// listing and then calls `forget`: the walk hands in the dropping of its own
// kept folders, so that the next walk starts again from the top.
void WhenAFolderGoesStale(void (*forget)());
