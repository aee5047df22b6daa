// Who the program acts as while it works in a folder. Run as root, it does
// its file work in a folder as that folder's owner (effective user, group
// and supplementary groups), so that the kernel refuses whatever that owner
// could not do; its real and saved user stay root, so the owner can neither
// signal nor trace it meanwhile. Run as anybody else, it is always itself.
#pragma once

#include <sys/types.h>

// Whether the program was started as root and may act as others.
bool ActsForOthers();
// The user the program runs as (its effective user at start).
uid_t RunningUser();
// Whom the program acts as right now.
uid_t ActingUser();

// Acts as `user` until the record goes, then as whom it acted before.
// `group` stands in for the user's own group where the system knows no such
// user. As root, 0 is root itself; not as root, nothing changes. A switch
// that fails leaves a failure pending (access denied) and `Acting` false:
// the file work must then not be done.
struct ActingAs {
    explicit ActingAs(uid_t user, gid_t group = 0);
    ~ActingAs();
    ActingAs(const ActingAs&) = delete;
    ActingAs& operator=(const ActingAs&) = delete;
    bool Acting = true;
    uid_t Before = 0;
    gid_t BeforeGroup = 0;
};

// Whether `user` (acting with its own groups) may add and remove names in
// the open folder `handle`. Checked by the kernel, as that user.
bool MayWriteFolder(int handle, uid_t user, gid_t group);
