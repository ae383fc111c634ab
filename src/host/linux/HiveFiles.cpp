#include "host/linux/HiveFiles.h"

#include <string>

#include "host/Environment.h"
#include "host/HostError.h"
#include "host/linux/NameService.h"

namespace Halden::Qm::System::Host {

namespace {

constexpr FileSharing kRegistryDirectorySharing = FileSharing::ReadableByAll;
constexpr FileSharing kSharedUsersDirectorySharing = FileSharing::OpenToAll;

} // namespace

std::filesystem::path RegistryDirectory() { return Environment::Current().Prefix() / "registry"; }

std::filesystem::path UserHiveFile() {
    return RegistryDirectory() / "users" / Environment::Current().EffectiveAccountId() / "user.db";
}

namespace {

// The users folder is shared (sticky, as /tmp) when root makes it: root's is a
// machine-wide prefix. Else it is the one user's.
bool makeUsersDirectory(const std::filesystem::path& registry) {
    Environment& environment = Environment::Current();
    return environment.MakeDirectory(registry / "users", environment.EffectiveAccountId() == kRootAccountId
                                                             ? kSharedUsersDirectorySharing
                                                             : FileSharing::Private);
}

} // namespace

void PrepareRegistryDirectory(const std::filesystem::path& directory) {
    // An existing directory keeps the mode its owner gave it. A new one gets
    // its users folder at once: registry/ is its maker's to write, so another
    // user could not add the folder later.
    if (Environment::Current().MakeDirectory(directory, kRegistryDirectorySharing)) {
        makeUsersDirectory(directory);
    }
}

namespace {

// Another user may have made the directory first in a shared users folder:
// then it is not ours, and the hive must not be used there.
void checkOwnDirectory(const std::filesystem::path& own, const FileStatus& status) {
    const std::string user = Environment::Current().EffectiveAccountId();
    if (status.type != FileStatus::Type::Directory || status.owner != user || (status.mode & 077) != 0) {
        throw HostError(HostErrorKind::AccessDenied, "the user hive directory " + own.string() +
                                                         " must be a directory owned by uid " + user +
                                                         " and closed to other users");
    }
}

} // namespace

void PrepareUserHiveDirectory(const std::filesystem::path& userHiveFile) {
    Environment& environment = Environment::Current();
    const std::filesystem::path own = userHiveFile.parent_path();
    const std::filesystem::path users = own.parent_path();
    PrepareRegistryDirectory(users.parent_path());
    makeUsersDirectory(users.parent_path());
    environment.MakeDirectory(own, FileSharing::Private);
    checkOwnDirectory(own, environment.Status(own, false));
}

void CheckUserHiveDirectory(const std::filesystem::path& userHiveFile) {
    const std::filesystem::path own = userHiveFile.parent_path();
    const FileStatus status = Environment::Current().Status(own, false);
    if (status.Exists()) {
        checkOwnDirectory(own, status);
    }
}

void CreateFileIfMissing(const std::filesystem::path& file, FileSharing sharing) {
    Environment::Current().CreateFile(file, sharing);
}

} // namespace Halden::Qm::System::Host
