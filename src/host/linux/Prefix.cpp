#include "host/linux/Prefix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>

#include "host/Environment.h"
#include "host/HostError.h"

namespace Halden::Qm::System::Host {

std::filesystem::path Prefix() { return Environment::Current().Prefix(); }

namespace {

constexpr const char* kObjectsFolder = "objects";
constexpr const char* kLockFile = "locks";
constexpr mode_t kFolderMode = 0755;
constexpr mode_t kLockFileMode = 0666;

// Who may make and keep the prefix's objects: root and the prefix's owner.
struct Trust {
    std::filesystem::path prefix;
    uid_t owner = 0;
    uid_t me = 0;

    bool Trusts(uid_t uid) const noexcept { return uid == 0 || uid == owner; }
    bool MaySettle() const noexcept { return Trusts(me); }
    // Whether this user may change what the other owns (a folder's mode, the
    // entries of a sticky folder).
    bool Controls(uid_t uid) const noexcept { return me == 0 || me == uid; }
};

struct stat examine(int fd, const std::filesystem::path& path) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        ThrowErrno(errno, "cannot examine", path);
    }
    return info;
}

[[noreturn]] void refuse(const std::filesystem::path& path, const std::string& why) {
    throw HostError(HostErrorKind::AccessDenied,
                    "refusing " + path.string() + ": " + why + "; root or the prefix's owner must mend it");
}

std::string ownedBy(uid_t uid) { return "it is owned by uid " + std::to_string(uid); }

// objects/, made when missing by a user who may, tightened when others can
// write it and this user controls it.
FileDescriptor openFolder(const Trust& trust, int prefixFd) {
    const std::filesystem::path path = trust.prefix / kObjectsFolder;
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    FileDescriptor folder(::openat(prefixFd, kObjectsFolder, flags));
    bool made = false;
    if (!folder.IsOpen() && errno == ENOENT) {
        if (!trust.MaySettle()) {
            throw HostError(HostErrorKind::NotFound,
                            path.string() + " does not exist; only root or the prefix's owner (uid " +
                                std::to_string(trust.owner) + ") may make it");
        }
        if (::mkdirat(prefixFd, kObjectsFolder, kFolderMode) != 0 && errno != EEXIST) {
            ThrowErrno(errno, "cannot create", path);
        }
        made = true;
        folder = FileDescriptor(::openat(prefixFd, kObjectsFolder, flags));
    }
    if (!folder.IsOpen()) {
        if (errno == ENOTDIR || errno == ELOOP) {
            throw HostError(HostErrorKind::Corrupt, path.string() + " is not a folder");
        }
        ThrowErrno(errno, "cannot open", path);
    }
    const struct stat info = examine(folder.Get(), path);
    if (!trust.Trusts(info.st_uid)) {
        refuse(path, ownedBy(info.st_uid));
    }
    const bool othersWrite = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    // A new folder lost bits to the umask; an old prefix's folder is 01777.
    if ((made || othersWrite) && trust.MaySettle() && trust.Controls(info.st_uid) &&
        (info.st_mode & 07777) != kFolderMode) {
        if (::fchmod(folder.Get(), kFolderMode) != 0) {
            ThrowErrno(errno, "cannot set the mode of", path);
        }
        return folder;
    }
    if (othersWrite && (info.st_mode & S_ISVTX) == 0) {
        refuse(path, "others may replace its entries");
    }
    return folder;
}

// A new lock file: made whole under a name of its own, then linked into
// place, so no one opens it before its mode is set. Another process that
// linked its own first wins.
void makeLockFile(int folderFd, const std::filesystem::path& path) {
    const std::string temporary = std::string(".") + kLockFile + "." + std::to_string(::getpid()) + "." +
                                  std::to_string(std::random_device{}());
    const FileDescriptor made(
        ::openat(folderFd, temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!made.IsOpen()) {
        ThrowErrno(errno, "cannot create", path.parent_path() / temporary);
    }
    const int modeError = ::fchmod(made.Get(), kLockFileMode) == 0 ? 0 : errno;
    const int linkError =
        modeError == 0 && ::linkat(folderFd, temporary.c_str(), folderFd, kLockFile, 0) != 0 ? errno : 0;
    ::unlinkat(folderFd, temporary.c_str(), 0);
    if (modeError != 0) {
        ThrowErrno(modeError, "cannot set the mode of", path.parent_path() / temporary);
    }
    if (linkError != 0 && linkError != EEXIST) {
        ThrowErrno(linkError, "cannot create", path);
    }
}

// Why the lock file cannot be trusted, or nothing.
std::string distrust(const Trust& trust, const struct stat& info) {
    if (!S_ISREG(info.st_mode)) {
        return "it is not a regular file";
    }
    if (!trust.Trusts(info.st_uid)) {
        return ownedBy(info.st_uid);
    }
    if (info.st_nlink != 1) {
        return "it has other links";
    }
    return {};
}

} // namespace

FileDescriptor OpenObjectsLockFile() {
    Trust trust;
    trust.prefix = Prefix();
    const FileDescriptor prefix(::open(trust.prefix.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!prefix.IsOpen()) {
        ThrowErrno(errno, "cannot open the prefix", trust.prefix);
    }
    trust.owner = examine(prefix.Get(), trust.prefix).st_uid;
    trust.me = ::geteuid();
    const FileDescriptor folder = openFolder(trust, prefix.Get());
    const std::filesystem::path path = trust.prefix / kObjectsFolder / kLockFile;
    const uid_t folderOwner = examine(folder.Get(), path.parent_path()).st_uid;
    // Non-blocking: a FIFO in its place must not hold the open. Nothing is
    // written before the file is known to be the one its owner made.
    const int flags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    for (int attempt = 0; attempt < 4; ++attempt) {
        FileDescriptor lock(::openat(folder.Get(), kLockFile, flags));
        const int error = lock.IsOpen() ? 0 : errno;
        std::string why;
        if (lock.IsOpen()) {
            why = distrust(trust, examine(lock.Get(), path));
            if (why.empty()) {
                return lock;
            }
        } else if (error == ELOOP) {
            why = "it is a symbolic link";
        } else if (error == ENXIO) {
            why = "it is not a regular file"; // a socket
        } else if (error != ENOENT) {
            ThrowErrno(error, "cannot open", path);
        } else if (!trust.MaySettle()) {
            throw HostError(HostErrorKind::NotFound,
                            path.string() + " does not exist; only root or the prefix's owner (uid " +
                                std::to_string(trust.owner) + ") may make it");
        } else {
            makeLockFile(folder.Get(), path);
            continue;
        }
        // Planted in an old prefix's shared folder before its owner made the
        // real one: the folder's owner removes it, anyone else refuses it.
        if (!trust.MaySettle() || !trust.Controls(folderOwner)) {
            refuse(path, why);
        }
        if (::unlinkat(folder.Get(), kLockFile, 0) != 0 && errno != ENOENT) {
            ThrowErrno(errno, "cannot remove", path);
        }
    }
    throw HostError(HostErrorKind::Busy, "cannot settle " + path.string() + ": it keeps changing");
}

} // namespace Halden::Qm::System::Host
