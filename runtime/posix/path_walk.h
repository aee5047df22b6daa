// Internal to the POSIX file layer: DOS names walked one component at a time
// from open directory descriptors, with the trust rules for links, and the
// folders an action keeps by the directory text that named them. Nothing
// here works on path strings after the walk. Called by files.cpp (which
// also begins and ends an action here), text_files.cpp, folder_spelling.cpp
// and program_path.cpp.
#pragma once

#include <cstddef>
#include <string>

#include "runtime/dos_errors.h"
#include "runtime/failure.h"
#include "runtime/posix/folder.h"
#include "runtime/posix/walked_names.h"
#include "runtime/text.h"

// The folder that the directory text `directory` names (a trailing name
// after its last separator is passed over); null with `failure` telling why.
FolderRef FolderNamed(const Text& directory, ResolvedName& failure);

// Walks `name` to the folder that holds its last component and finds the
// component's spelling there. The last component is not followed when it is
// a link; FollowLinks does that.
ResolvedName ResolveNameFully(const Text& name);
// Where a link that `resolved` names leads, followed as far as links go.
// A link is followed only where nobody but root, this user and whom the
// program acts as in its folder could have put it.
// A name that is no link is given back as it is.
ResolvedName FollowLinks(const ResolvedName& resolved);

// Whether a failure since the last call came of a stale handle (a folder or
// file that a network share's server replaced), and its noting.
bool TakeStaleHandle();
void NoteStaleHandle(int posixError);
// The folders and listings an action keeps are dropped (its locks stay):
// after a stale handle, the next walk starts again from the top.
void ForgetKeptWalks();
// On a network share, a folder or file that the server replaced leaves the
// handles to it stale: `open` (true when it succeeded) is tried once more,
// walked from the top, after a failure that came of one.
template <typename Open>
void OnceMoreIfStale(const Open& open)
{
    const bool clean = PendingIoError() == 0;
    TakeStaleHandle();
    if (open() || !clean || !TakeStaleHandle()) return;
    IoResult();
    ForgetKeptWalks();
    open();
}

// Leaves the code of a failed walk pending; true when there was none.
bool LookupSucceeded(const ResolvedName& resolved, IoDirection direction);

// The path of a resolved name, for messages only.
std::string DescribeName(const ResolvedName& resolved);

// Between these, each folder is walked once and kept open: a folder checked
// (LORD.EXE found) is the folder written. Outside, every name is walked anew.
void KeepFolders();
void ForgetFolders();

// The entry `name` (one component) of an open folder, found without regard
// to case.
ResolvedName ResolveInFolder(const FolderRef& where, const std::string& name);
