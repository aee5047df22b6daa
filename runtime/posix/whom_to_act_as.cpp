// Whom to act as in a walked folder: the owner of the file that named it,
// the user whose folder held a link on the way, the folder's own owner as
// root, or the program itself when it does not run as root. Kept apart from
// the walk so that the one rule stands in one place; the walk asks at every
// folder and link, files.cpp tells where directory texts came from.
#include "runtime/posix/whom_to_act_as.h"

#include <pwd.h>
#include <unistd.h>
#include <vector>

#include "runtime/posix/identity.h"
#include "runtime/posix/walked_names.h"

// Directory texts that a file held, and that file's owner: such a folder is
// walked and worked on as that owner.
struct NamedFolder {
    std::string Directory;
    uid_t Owner;
    gid_t Group;
};
static std::vector<NamedFolder> NamedFolders;
constexpr std::size_t NamedFoldersLimit = 16;

void ForgetFolderNaming(const std::string& directory)
{
    const std::string walked = NameAsWalked(directory);
    std::erase_if(NamedFolders, [&](const NamedFolder& named) { return named.Directory == walked; });
}

void NoteFolderNamedByOwner(const std::string& directory, uid_t owner, gid_t group)
{
    ForgetFolderNaming(directory);
    // A file of root's or of the user's own vouches for nothing new.
    if (!ActsForOthers() || owner == 0 || owner == RunningUser()) return;
    if (NamedFolders.size() >= NamedFoldersLimit) NamedFolders.erase(NamedFolders.begin());
    NamedFolders.push_back({NameAsWalked(directory), owner, group});
}

// Whom a file named the folder of `walked` (a name as the walk takes it)
// for, if a file did.
static const NamedFolder* NamingOf(const std::string& walked)
{
    for (const NamedFolder& named : NamedFolders)
        if (walked.size() >= named.Directory.size() && walked.compare(0, named.Directory.size(), named.Directory) == 0
            && walked.find('/', named.Directory.size()) == std::string::npos)
            return &named;
    return nullptr;
}

bool FolderNamedByFile(const Text& directory) { return NamingOf(NameAsWalked(directory)) != nullptr; }

Walker WalkerFor(const std::string& walked)
{
    if (const NamedFolder* named = NamingOf(walked)) return {named->Owner, named->Group};
    if (!ActsForOthers()) return {RunningUser(), getegid()};
    return {};
}

Walker WalkerPastLink(const Walker& walker, const Folder& where)
{
    // Past a link found in a user's folder, the walk runs as that user.
    if (walker.User == 0 && where.ActAs != 0) return {where.ActAs, where.ActAsGroup};
    return walker;
}

Walker WalkerPastFolder(const Walker& walker, const Folder& where)
{
    if (!ActsForOthers() || walker.User != 0 || where.ActAs == 0) return walker;
    return {where.ActAs, where.ActAsGroup};
}

static std::string UserName(uid_t user)
{
    const passwd* found = getpwuid(user);
    return found != nullptr ? std::string(found->pw_name) : std::to_string(user);
}

std::string ThirdUsersFolder(const Walker& walker, const struct stat& info)
{
    if (!ActsForOthers() || walker.User == 0 || info.st_uid == 0 || info.st_uid == walker.User) return std::string();
    return "a folder of " + UserName(info.st_uid) + "'s stands in a folder of " + UserName(walker.User) + "'s";
}

Walker WalkerOfLinksIn(const Folder& where)
{
    // The links are read as whom the program acts as where they stand.
    return {ActsForOthers() ? where.ActAs : RunningUser(), where.ActAsGroup};
}

// As root, the folder's owner, unless the walk itself runs as a user already
// (a folder named by that user's file, or reached through a link in that
// user's folder).
void TakeIdentity(Folder& folder, const Walker& walker, const struct stat& info)
{
    if (!ActsForOthers()) {
        folder.ActAs = RunningUser();
        folder.ActAsGroup = getegid();
    } else if (walker.User != 0) {
        folder.ActAs = walker.User;
        folder.ActAsGroup = walker.Group;
    } else {
        folder.ActAs = info.st_uid;
        folder.ActAsGroup = info.st_gid;
    }
}
