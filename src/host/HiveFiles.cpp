/*
 * Creates the registry folders under the prefix with exact modes, checks the calling user's hive
 * folder, and turns failed system calls into exceptions. PrepareUserHiveFile makes the registry,
 * users and uid folders in that order, and checks only the last one before it returns the hive
 * path.
 */
#include "host/HiveFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "System/Exception.h"
#include "host/Prefix.h"

namespace Halden::Qm::System::Host {

namespace {

constexpr mode_t kRegistryDirectoryMode = 0755;
constexpr mode_t kSharedUsersDirectoryMode = 01777;
constexpr mode_t kPrivateDirectoryMode = 0700;

[[noreturn]] void throwForErrno(int error, const std::string& what, const std::filesystem::path& path) {
    const String message = String::FromUtf8(what + " " + path.string() + ": " + std::strerror(error));
    if (error == EACCES || error == EPERM || error == EROFS) {
        throw UnauthorizedAccessException(message, 0, 0);
    }
    throw IO::IOException(message, 0, 0);
}

// Makes one directory with exactly the mode (the umask would narrow it) when it
// is missing; an existing one is left as its owner set it.
void makeDirectory(const std::filesystem::path& directory, mode_t mode) {
    if (mkdir(directory.c_str(), mode) == 0) {
        // mkdir applies the umask, so with umask 022 a requested 01777 comes out as 01755 and
        // other users could not add their folders; chmod then sets the exact mode.
        if (chmod(directory.c_str(), mode) != 0) {
            throwForErrno(errno, "cannot set the mode of", directory);
        }
        return;
    }
    // EEXIST counts as success whatever kind of file already has the name; only the user's own
    // folder is checked afterwards.
    if (errno != EEXIST) {
        throwForErrno(errno, "cannot create", directory);
    }
}

} // namespace

std::filesystem::path RegistryDirectory() { return Prefix() / "registry"; }

void PrepareRegistryDirectory() { makeDirectory(RegistryDirectory(), kRegistryDirectoryMode); }

std::filesystem::path PrepareUserHiveFile() {
    PrepareRegistryDirectory();
    const std::filesystem::path users = RegistryDirectory() / "users";
    const uid_t user = geteuid();
    makeDirectory(users, user == 0 ? kSharedUsersDirectoryMode : kPrivateDirectoryMode);
    const std::filesystem::path own = users / std::to_string(user);
    makeDirectory(own, kPrivateDirectoryMode);
    // Another user may have made the directory first in a shared users folder:
    // then it is not ours, and the hive must not go there.
    struct stat info {};
    // lstat does not follow a link, so a symbolic link at this name fails the directory test
    // below.
    if (lstat(own.c_str(), &info) != 0) {
        throwForErrno(errno, "cannot examine", own);
    }
    // Any group or other bit rejects the folder: mode 0750 leaves 0050 after masking with 077.
    if (!S_ISDIR(info.st_mode) || info.st_uid != user || (info.st_mode & 077) != 0) {
        throw UnauthorizedAccessException(String::FromUtf8("the user hive directory " + own.string() +
                                                           " must be a directory owned by uid " +
                                                           std::to_string(user) +
                                                           " and closed to other users"),
                                          0, 0);
    }
    return own / "user.db";
}

void CreateFileIfMissing(const std::filesystem::path& file, std::filesystem::perms mode) {
    const auto bits = static_cast<mode_t>(mode);
    // With O_CREAT and O_EXCL the open fails with EEXIST when any entry, a symbolic link included,
    // already has the name; that entry is then left as it is.
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, bits);
    if (fd < 0) {
        if (errno == EEXIST) {
            return;
        }
        throwForErrno(errno, "cannot create", file);
    }
    const int modeResult = fchmod(fd, bits);
    // errno is saved before close, which could overwrite it.
    const int modeError = errno;
    close(fd);
    if (modeResult != 0) {
        throwForErrno(modeError, "cannot set the mode of", file);
    }
}

bool CanWriteDirectory(const std::filesystem::path& directory) {
    // AT_EACCESS checks with the effective ids rather than the real ones; creating and removing
    // entries needs both write and search rights, and a missing path gives false.
    return faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool CanWriteFile(const std::filesystem::path& file) {
    return faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) == 0;
}

} // namespace Halden::Qm::System::Host
