// Network shares told from local disks: the statfs magic, the mount table's
// type and options, and what the SysOp is told.
#include <gtest/gtest.h>

#include "runtime/posix/shares.h"

namespace {

struct ShareCase {
    unsigned long Magic;
    const char* Type;
    const char* Options;
    bool Network;
    const char* Kind;
    bool LocksLocal;
};

TEST(Shares, KindsOfFileSystem)
{
    const ShareCase cases[] = {
        {0xEF53, "ext4", "rw,relatime", false, "", false},
        {0x01021994, "tmpfs", "rw", false, "", false},
        {0x6969, "nfs4", "rw,vers=4.2,actimeo=30", true, "NFS", false},
        {0x6969, "nfs", "rw,nolock", true, "NFS", true},
        {0x6969, "nfs", "rw,local_lock=all", true, "NFS", true},
        {0xFF534D42, "cifs", "rw,cache=strict", true, "SMB/CIFS", false},
        {0xFE534D42, "smb3", "rw,nobrl", true, "SMB/CIFS", true},
        {0x65735546, "fuse.sshfs", "rw,user_id=0", true, "FUSE (sshfs)", true},
        {0x01021997, "9p", "rw,trans=virtio", true, "9p", false},
        {0, "nfs4", "rw", true, "NFS", false},  // statfs told nothing, the mount table did
    };
    for (const ShareCase& c : cases) {
        const ShareFacts facts = ClassifyShare(c.Magic, c.Type, c.Options);
        EXPECT_EQ(facts.Network, c.Network) << c.Type;
        if (c.Network) {
            EXPECT_EQ(facts.Kind, c.Kind) << c.Type;
        }
        EXPECT_EQ(facts.LocksLocal, c.LocksLocal) << c.Type;
    }
    EXPECT_EQ(ClassifyShare(0x6969, "nfs", "rw,nolock,actimeo=60").Options, "nolock,actimeo=60");
}

// A FUSE file system that a user mounted answers for every owner below it:
// all of it counts as that user's. Root's own mount is judged as any folder.
TEST(Shares, AUsersOwnMountIsTakenForThatUsers)
{
    const struct {
        const char* Type;
        const char* Options;
        long long MountedBy;
    } cases[] = {
        {"fuse.sshfs", "rw,user_id=1000,group_id=1000", 1000},
        {"fuse", "rw,nosuid,user_id=65534,group_id=65534,allow_other", 65534},
        {"fuse.sshfs", "rw,user_id=0,group_id=0", -1},
        {"fuse.sshfs", "rw,user_id=12x", -1},
        {"nfs4", "rw,user_id=1000", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(ClassifyShare(0x65735546, c.Type, c.Options).MountedBy, c.MountedBy) << c.Options;
}

TEST(Shares, TheMountOfADeviceInTheMountTable)
{
    const std::string table =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw,errors=remount-ro\n"
        "40 22 0:45 / /srv/lord rw,relatime shared:30 - nfs4 server:/lord rw,vers=4.2,local_lock=none\n"
        "41 22 0:46 / /srv/smb rw,relatime - cifs //server/lord rw,nobrl,cache=strict\n";
    std::string type;
    std::string options;
    ASSERT_TRUE(FindMount(table, 0, 45, type, options));
    EXPECT_EQ(type, "nfs4");
    EXPECT_EQ(options, "rw,relatime,rw,vers=4.2,local_lock=none");
    ASSERT_TRUE(FindMount(table, 0, 46, type, options));  // no optional fields before the dash
    EXPECT_EQ(type, "cifs");
    EXPECT_EQ(ClassifyShare(0, type, options).LocksLocal, true);
    EXPECT_FALSE(FindMount(table, 0, 99, type, options));
}

TEST(Shares, TheNoticeSaysWhatTheShareCannotPromise)
{
    const std::string notice = ShareNotice(ClassifyShare(0x6969, "nfs", "rw,nolock"), "/srv/lord/");
    EXPECT_EQ(notice, "/srv/lord/ is on NFS (nolock): appends from other machines can overwrite each other, a replaced "
                      "file lingers for nodes that hold it open, locks exclude only this machine (a lock file keeps "
                      "other copies out)");
}

}  // namespace
