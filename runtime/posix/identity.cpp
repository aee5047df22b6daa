// Acting as a folder's owner: the effective ids and supplementary groups
// switched with seteuid, setegid and setgroups, so that the real and saved
// user stay root and the owner cannot signal or trace the program.
#include "runtime/posix/identity.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <map>
#include <pwd.h>
#include <unistd.h>
#include <vector>

#include "runtime/failure.h"
#include "runtime/file_action.h"

namespace {

struct Groups {
    gid_t Primary = 0;
    std::vector<gid_t> All;
};

struct Start {
    gid_t Group;
    std::vector<gid_t> Supplementary;
};

}  // namespace

// Taken before the first switch: the groups the program goes back to.
static const Start& StartingIds()
{
    static const Start start = [] {
        Start taken{getegid(), {}};
        const int count = getgroups(0, nullptr);
        if (count > 0) {
            taken.Supplementary.resize(static_cast<std::size_t>(count));
            const int got = getgroups(count, taken.Supplementary.data());
            taken.Supplementary.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        }
        return taken;
    }();
    return start;
}

static uid_t Current = static_cast<uid_t>(-1);  // -1: as at the start

// Root may act as others while its real and saved user are root: a process
// that has given root up for good (a child that became a user, say) is
// itself, whatever it was started as.
bool ActsForOthers()
{
    uid_t real = 1;
    uid_t effective = 1;
    uid_t saved = 1;
    return getresuid(&real, &effective, &saved) == 0 && real == 0 && saved == 0;
}

uid_t RunningUser() { return ActsForOthers() ? 0 : geteuid(); }
uid_t ActingUser() { return !ActsForOthers() ? geteuid() : Current == static_cast<uid_t>(-1) ? 0 : Current; }

// The groups a user has, as the system's user database gives them; a user it
// does not know has only `fallback`. Looked up once a run.
static const Groups& GroupsOf(uid_t user, gid_t fallback)
{
    static std::map<std::pair<uid_t, gid_t>, Groups> known;
    const auto found = known.find({user, fallback});
    if (found != known.end()) return found->second;
    Groups groups;
    groups.Primary = fallback;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* result = nullptr;
    if (getpwuid_r(user, &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr) {
        groups.Primary = entry.pw_gid;
        int count = 64;
        groups.All.resize(static_cast<std::size_t>(count));
        while (getgrouplist(entry.pw_name, entry.pw_gid, groups.All.data(), &count) < 0) {
            if (count <= static_cast<int>(groups.All.size())) count = static_cast<int>(groups.All.size()) * 2;
            groups.All.resize(static_cast<std::size_t>(count));
        }
        groups.All.resize(static_cast<std::size_t>(count));
    }
    if (groups.All.empty()) groups.All.push_back(groups.Primary);
    if (known.size() > 64) known.clear();
    return known.emplace(std::make_pair(user, fallback), std::move(groups)).first->second;
}

static bool BackToRoot()
{
    const Start& start = StartingIds();
    if (seteuid(0) != 0) return false;
    if (setegid(start.Group) != 0) return false;
    if (setgroups(start.Supplementary.size(), start.Supplementary.data()) != 0) return false;
    Current = 0;
    return true;
}

static bool SwitchTo(uid_t user, gid_t group)
{
    if (ActingUser() == user) return true;
    if (!BackToRoot()) return false;
    if (user == 0) return true;
    const Groups& groups = GroupsOf(user, group);
    if (setgroups(groups.All.size(), groups.All.data()) != 0 || setegid(groups.Primary) != 0 || seteuid(user) != 0) {
        const int error = errno;
        BackToRoot();
        errno = error;
        return false;
    }
    Current = user;
    return true;
}

ActingAs::ActingAs(uid_t user, gid_t group)
{
    Before = ActingUser();
    BeforeGroup = getegid();
    if (!ActsForOthers()) return;
    if (!SwitchTo(user, group)) {
        Acting = false;
        FailFileAction(5, std::string("cannot act as the folder's owner: ") + std::strerror(errno));
    }
}

ActingAs::~ActingAs()
{
    if (!ActsForOthers()) return;
    // Going back never fails where going there worked; if it does, root's
    // rights are not to be trusted to the rest of the run.
    if (!SwitchTo(Before, BeforeGroup)) std::abort();
}

bool MayWriteFolder(int handle, uid_t user, gid_t group)
{
    if (ActsForOthers()) {
        ActingAs acting(user, group);
        return acting.Acting && faccessat(handle, ".", W_OK | X_OK, AT_EACCESS) == 0;
    }
    return user == RunningUser() && faccessat(handle, ".", W_OK | X_OK, AT_EACCESS) == 0;
}
