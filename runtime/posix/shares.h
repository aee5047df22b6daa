// Where a folder lives: a local disk, or a network share (NFS, SMB/CIFS,
// FUSE such as sshfs, 9p, ...) that nodes on other machines use at once,
// with what such a share cannot promise.
#pragma once

#include <string>
#include <sys/types.h>

struct ShareFacts {
    bool Network = false;
    std::string Kind;     // "NFS", "SMB/CIFS", "FUSE (sshfs)", ...
    std::string Options;  // the mount's options that matter here, as given
    bool LocksLocal = false;  // locks exclude only copies on this machine
    // A mount that a user other than root made (FUSE's user_id=U): its
    // server answers every question of owners, so everything below it is
    // taken for that user's; -1 for any other mount.
    long long MountedBy = -1;
};

// The file system kind of a statfs magic number and of the type that the
// mount table gives ("nfs4", "cifs", "fuse.sshfs"); Network false for a
// local disk.
ShareFacts ClassifyShare(unsigned long magic, const std::string& mountType, const std::string& mountOptions);
// The mount table's type and options of the mount with device `major`:
// `minor`, read from `table` (the text of /proc/self/mountinfo); false when
// none is listed.
bool FindMount(const std::string& table, unsigned major, unsigned minor, std::string& type, std::string& options);
// What the open folder `handle` lives on; looked up once per device.
const ShareFacts& ShareOfFolder(int handle, dev_t device);
// One line for the SysOp: which share, and what it cannot promise.
std::string ShareNotice(const ShareFacts& share, const std::string& folder);

// The length of the open file `handle` on a share as its server has it now,
// not as this machine cached it (NFS keeps attributes for up to a minute,
// FUSE a second), with the pages kept of the file dropped, so that what is
// read next comes from the server too. False with errno on a failure.
bool LengthFromServer(int handle, long long& length);

// A share's server may refuse a read or a write on an open file for a
// moment: SMB's byte-range locks are mandatory, and a game node holds one
// while it writes. Whether `error`, met on the open file `handle`, is such
// a refusal on a share with time left to wait it out (some five seconds in
// all, counted in `waited`); then a step of it has been waited. Ctrl-C and
// the termination signals are heard meanwhile.
bool WaitOutShareRefusal(int handle, int error, int& waited);

// Tests take a local folder for a share: its lock file and notices then
// work as on one; `locksWork` for a share whose locks reach every machine.
void TakeFoldersForShares(bool shares, bool locksWork = false);
