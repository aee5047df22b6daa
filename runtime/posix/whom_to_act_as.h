// Internal to the POSIX file layer: whom the program acts as in each folder
// it walks to, and where a directory text came from (a file of a user's
// vouches only for that user). The decision alone: identity.cpp does the
// switching. Called by the walk (path_walk.cpp) at each folder and link, and
// by files.cpp, which notes who owns the files that name folders.
#pragma once

#include <string>
#include <sys/stat.h>
#include <sys/types.h>

#include "runtime/posix/folder.h"
#include "runtime/text.h"

// Whom a walk runs as; a User of 0 is root, who then takes each folder's owner.
struct Walker {
    uid_t User = 0;
    gid_t Group = 0;
};

// The directory text `directory` was read from a file that `owner` owns:
// its folder is walked and worked on as that owner (unless that is root or
// the user the program runs as).
void NoteFolderNamedByOwner(const std::string& directory, uid_t owner, gid_t group);
// The directory text is the SysOp's own again.
void ForgetFolderNaming(const std::string& directory);
// Whether a file named the folder of `directory`.
bool FolderNamedByFile(const Text& directory);

// Whom the walk to the folder of `walked` (a name as NameAsWalked gives
// it) starts as: the owner of the file that named it, else the program
// itself (root: each folder's owner).
Walker WalkerFor(const std::string& walked);
// Past a link found in `where`, whom the walk runs as from there on.
Walker WalkerPastLink(const Walker& walker, const Folder& where);
// Past the folder `where`, whom the walk runs as from there on: a user's
// folder makes it that user's.
Walker WalkerPastFolder(const Walker& walker, const Folder& where);
// Why a folder (`info` its status) may not be entered by `walker`: it is of
// a third user, neither root's nor the walker's; empty when it may.
std::string ThirdUsersFolder(const Walker& walker, const struct stat& info);
// Whom the links that stand in `where` are read as.
Walker WalkerOfLinksIn(const Folder& where);
// Whom the program acts as in `folder` (`info` its status), reached by
// `walker`: it never gains rights on the way.
void TakeIdentity(Folder& folder, const Walker& walker, const struct stat& info);
