#include "host/linux/HiveFiles.h"

#include <fcntl.h>
#include <stdio.h> // renameat2
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "host/Environment.h"
#include "host/HostError.h"
#include "host/linux/FileDescriptor.h"
#include "host/linux/NameService.h"
#include "host/linux/UserDataHome.h"

namespace Halden::Qm::System::Host {

namespace {

constexpr FileSharing kRegistryDirectorySharing = FileSharing::ReadableByAll;
constexpr FileSharing kSharedUsersDirectorySharing = FileSharing::OpenToAll;
constexpr const char* kUserHiveName = "user.db";
constexpr const char* kHivesInDataHome = "halden-standard-hives";
constexpr int kPutAsideAttempts = 8;

std::filesystem::path usersDirectory() { return RegistryDirectory() / "users"; }

bool isOwnClosed(const FileStatus& status, const std::string& user) {
    return status.type == FileStatus::Type::Directory && status.owner == user && (status.mode & 077) == 0;
}

// Whether the user's hive stays in the prefix's users folder: root's and the
// prefix owner's (they may put aside what another planted there), and one
// already made there.
bool keptInPrefix(Environment& environment, const std::string& user) {
    return user == kRootAccountId || environment.Status(environment.Prefix(), false).owner == user ||
           isOwnClosed(environment.Status(usersDirectory() / user, false), user);
}

// The prefix's path as one file name: bytes other than letters, digits, '.',
// '_' and '-' as %XX, the leading '/' left out.
std::string escapedName(const std::filesystem::path& prefix) {
    const std::string text = prefix.string();
    std::string name;
    for (std::size_t index = text.starts_with('/') ? 1 : 0; index < text.size(); ++index) {
        const auto byte = static_cast<unsigned char>(text[index]);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
            byte == '.' || byte == '_' || byte == '-') {
            name += static_cast<char>(byte);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            name += escaped;
        }
    }
    return name.empty() || name == "." || name == ".." ? "%2F" + name : name;
}

// The folder in the shared users folder of a user without a data folder: the
// uid's name, unless another user took it first. Then a name of the user's own
// beside it, "<uid>.<random>", found again as the first such entry that is a
// folder of the user's, closed to others (no one else can make one), and a
// fresh name when there is none yet.
std::filesystem::path sharedFolderOf(Environment& environment, const std::string& user) {
    const std::filesystem::path named = usersDirectory() / user;
    if (!environment.Status(named, false).Exists()) {
        return named;
    }
    const std::string stem = user + ".";
    std::filesystem::path found;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(usersDirectory(), error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (name.size() > stem.size() && name.starts_with(stem) && (found.empty() || entry->path() < found) &&
            isOwnClosed(environment.Status(entry->path(), false), user)) {
            found = entry->path();
        }
    }
    if (!found.empty()) {
        return found;
    }
    std::random_device random;
    return usersDirectory() / (stem + std::to_string(random()) + std::to_string(random()));
}

} // namespace

std::filesystem::path RegistryDirectory() { return Environment::Current().Prefix() / "registry"; }

std::filesystem::path UserHiveFile() {
    Environment& environment = Environment::Current();
    const std::string user = environment.EffectiveAccountId();
    if (!keptInPrefix(environment, user)) {
        if (const auto dataHome = OwnDataHome()) {
            return *dataHome / kHivesInDataHome / escapedName(environment.Prefix()) / kUserHiveName;
        }
        return sharedFolderOf(environment, user) / kUserHiveName;
    }
    return usersDirectory() / user / kUserHiveName;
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
    if (!isOwnClosed(status, user)) {
        throw HostError(HostErrorKind::AccessDenied, "the user hive directory " + own.string() +
                                                         " must be a directory owned by uid " + user +
                                                         " and closed to other users");
    }
}

bool inUsersFolder(const std::filesystem::path& own) { return own.parent_path() == usersDirectory(); }

// What another user planted at root's or the prefix owner's name in the
// shared users folder (a file, folder, FIFO or link) is swapped in one step
// for a new folder of the user's own, then removed when it can be (a planted
// folder with something in it stays, under the new folder's hidden name).
// Root, and the owner of the sticky folder, may move anyone's entry there.
void putAsidePlanted(const std::filesystem::path& own) {
    Environment& environment = Environment::Current();
    const std::string user = environment.EffectiveAccountId();
    const FileStatus planted = environment.Status(own, false);
    if (!planted.Exists() || planted.owner == user || !inUsersFolder(own) ||
        (user != kRootAccountId && environment.Status(own.parent_path(), false).owner != user) ||
        !keptInPrefix(environment, user)) {
        return;
    }
    const std::filesystem::path users = own.parent_path();
    const FileDescriptor folder(::open(users.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.IsOpen()) {
        ThrowErrno(errno, "cannot open", users);
    }
    const std::string name = own.filename().string();
    std::random_device random;
    for (int attempt = 0; attempt < kPutAsideAttempts; ++attempt) {
        const std::string made = "." + name + "." + std::to_string(random()) + std::to_string(random());
        if (::mkdirat(folder.Get(), made.c_str(), 0700) != 0) {
            ThrowErrno(errno, "cannot create", users / made);
        }
        if (::renameat2(folder.Get(), made.c_str(), folder.Get(), name.c_str(), RENAME_EXCHANGE) == 0) {
            if (::unlinkat(folder.Get(), made.c_str(), 0) != 0 && errno == EISDIR) {
                ::unlinkat(folder.Get(), made.c_str(), AT_REMOVEDIR);
            }
            return;
        }
        const int error = errno;
        // Gone before the swap: the new folder takes the free name, unless
        // someone planted again.
        if (error == ENOENT &&
            ::renameat2(folder.Get(), made.c_str(), folder.Get(), name.c_str(), RENAME_NOREPLACE) == 0) {
            return;
        }
        const int moveError = errno;
        ::unlinkat(folder.Get(), made.c_str(), AT_REMOVEDIR);
        if (error != ENOENT || moveError != EEXIST) {
            ThrowErrno(error != ENOENT ? error : moveError, "cannot put aside what was planted at", own);
        }
    }
    throw HostError(HostErrorKind::Busy, "cannot settle " + own.string() + ": others keep planting there");
}

// The folders from the nearest existing one down to own, made private.
void makeDataHomeFolders(const std::filesystem::path& own) {
    Environment& environment = Environment::Current();
    std::vector<std::filesystem::path> missing;
    for (std::filesystem::path folder = own;
         folder.has_relative_path() && !environment.Status(folder, true).Exists();
         folder = folder.parent_path()) {
        missing.push_back(folder);
    }
    for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) {
        environment.MakeDirectory(*folder, FileSharing::Private);
    }
}

} // namespace

void PrepareUserHiveDirectory(const std::filesystem::path& userHiveFile) {
    Environment& environment = Environment::Current();
    const std::filesystem::path own = userHiveFile.parent_path();
    if (inUsersFolder(own)) {
        PrepareRegistryDirectory(RegistryDirectory());
        makeUsersDirectory(RegistryDirectory());
        environment.MakeDirectory(own, FileSharing::Private);
        putAsidePlanted(own);
    } else {
        makeDataHomeFolders(own);
    }
    checkOwnDirectory(own, environment.Status(own, false));
}

void CheckUserHiveDirectory(const std::filesystem::path& userHiveFile) {
    const std::filesystem::path own = userHiveFile.parent_path();
    putAsidePlanted(own);
    const FileStatus status = Environment::Current().Status(own, false);
    if (status.Exists()) {
        checkOwnDirectory(own, status);
    }
}

void CreateFileIfMissing(const std::filesystem::path& file, FileSharing sharing) {
    Environment::Current().CreateFile(file, sharing);
}

} // namespace Halden::Qm::System::Host
