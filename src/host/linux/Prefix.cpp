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
constexpr const char* kMarkFile = "marks";
constexpr mode_t kFolderMode = 0755;
// Others lock it through read-only descriptors, so they can neither write it
// nor, where the kernel protects hard links, link it anywhere.
constexpr mode_t kLockFileMode = 0644;
// Advice only (see ObjectsFiles): every user that owns a mutex marks it.
constexpr mode_t kMarkFileMode = 0666;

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
// write it and this user controls it; closed tells that it was open to
// others until now.
FileDescriptor openFolder(const Trust& trust, int prefixFd, bool& closed) {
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
        closed = othersWrite;
        return folder;
    }
    if (othersWrite && (info.st_mode & S_ISVTX) == 0) {
        refuse(path, "others may replace its entries");
    }
    return folder;
}

// A new file of the objects folder: made whole under a name of its own, then
// linked into place, so no one opens it before its mode is set. Another
// process that linked its own first wins.
void makeObjectsFile(int folderFd, const std::filesystem::path& path, const char* name, mode_t mode) {
    const std::string temporary = std::string(".") + name + "." + std::to_string(::getpid()) + "." +
                                  std::to_string(std::random_device{}());
    const FileDescriptor made(
        ::openat(folderFd, temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!made.IsOpen()) {
        ThrowErrno(errno, "cannot create", path.parent_path() / temporary);
    }
    const int modeError = ::fchmod(made.Get(), mode) == 0 ? 0 : errno;
    const int linkError =
        modeError == 0 && ::linkat(folderFd, temporary.c_str(), folderFd, name, 0) != 0 ? errno : 0;
    ::unlinkat(folderFd, temporary.c_str(), 0);
    if (modeError != 0) {
        ThrowErrno(modeError, "cannot set the mode of", path.parent_path() / temporary);
    }
    if (linkError != 0 && linkError != EEXIST) {
        ThrowErrno(linkError, "cannot create", path);
    }
}

// Why a file of the objects folder cannot be trusted, or nothing. Other links
// are no reason: only root and the prefix's owner can add an entry to the
// closed folder, so what is there is theirs, wherever else it is linked, and
// replacing it for a link would split the lock between the old file and the
// new one.
std::string distrust(const Trust& trust, const struct stat& info) {
    if (!S_ISREG(info.st_mode)) {
        return "it is not a regular file";
    }
    if (!trust.Trusts(info.st_uid)) {
        return ownedBy(info.st_uid);
    }
    return {};
}

// Non-blocking: a FIFO in the place of a file must not hold the open.
constexpr int kOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

FileDescriptor openLockFile(const Trust& trust, int folderFd, uid_t folderOwner,
                            const std::filesystem::path& path) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        FileDescriptor lock(::openat(folderFd, kLockFile, O_RDONLY | kOpenFlags));
        const int error = lock.IsOpen() ? 0 : errno;
        std::string why;
        if (lock.IsOpen()) {
            const struct stat info = examine(lock.Get(), path);
            why = distrust(trust, info);
            if (why.empty()) {
                // Made 0666 before: closed in place, never made anew, so
                // everyone who has it open stays under the same locks.
                if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && trust.Controls(info.st_uid) &&
                    ::fchmod(lock.Get(), kLockFileMode) != 0) {
                    ThrowErrno(errno, "cannot set the mode of", path);
                }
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
            makeObjectsFile(folderFd, path, kLockFile, kLockFileMode);
            continue;
        }
        // Planted in an old prefix's shared folder before its owner made the
        // real one: the folder's owner removes it, anyone else refuses it.
        if (!trust.MaySettle() || !trust.Controls(folderOwner)) {
            refuse(path, why);
        }
        if (::unlinkat(folderFd, kLockFile, 0) != 0 && errno != ENOENT) {
            ThrowErrno(errno, "cannot remove", path);
        }
    }
    throw HostError(HostErrorKind::Busy, "cannot settle " + path.string() + ": it keeps changing");
}

// The mark file, or none: it is advice, so whatever keeps it from use only
// costs the abandonment reports, never a record.
FileDescriptor openMarkFile(const Trust& trust, int folderFd, const std::filesystem::path& path) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        FileDescriptor marks(::openat(folderFd, kMarkFile, O_RDWR | kOpenFlags));
        if (marks.IsOpen()) {
            struct stat info {};
            if (::fstat(marks.Get(), &info) == 0 && distrust(trust, info).empty()) {
                return marks;
            }
            return FileDescriptor();
        }
        if (errno != ENOENT || !trust.MaySettle()) {
            return FileDescriptor();
        }
        makeObjectsFile(folderFd, path, kMarkFile, kMarkFileMode);
    }
    return FileDescriptor();
}

} // namespace

ObjectsFiles OpenObjectsFiles() {
    Trust trust;
    trust.prefix = Prefix();
    const FileDescriptor prefix(::open(trust.prefix.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!prefix.IsOpen()) {
        ThrowErrno(errno, "cannot open the prefix", trust.prefix);
    }
    trust.owner = examine(prefix.Get(), trust.prefix).st_uid;
    trust.me = ::geteuid();
    bool closed = false;
    const FileDescriptor folder = openFolder(trust, prefix.Get(), closed);
    const std::filesystem::path path = trust.prefix / kObjectsFolder / kLockFile;
    if (closed) {
        // Anyone could put anything here until now, a hard link to a file of
        // root's as well: nothing found is used.
        for (const char* name : {kLockFile, kMarkFile}) {
            if (::unlinkat(folder.Get(), name, 0) != 0 && errno != ENOENT) {
                ThrowErrno(errno, "cannot remove", path.parent_path() / name);
            }
        }
    }
    const uid_t folderOwner = examine(folder.Get(), path.parent_path()).st_uid;
    ObjectsFiles files;
    files.locks = openLockFile(trust, folder.Get(), folderOwner, path);
    files.marks = openMarkFile(trust, folder.Get(), path.parent_path() / kMarkFile);
    return files;
}

} // namespace Halden::Qm::System::Host
