/*
 * Decides whether folders and entries may be trusted, using lstat on each path. The folder check
 * walks every component from the root down, and the entry check examines a single entry. Both
 * refuse through HostError AccessDenied when an entry is a symbolic link, the wrong type, or fails
 * Distrust. Distrust returns a reason text, and an empty text means trusted. The folder check also
 * refuses a missing component, but the entry check lets a missing entry pass.
 */
#include "host/linux/TrustedPath.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "host/HostError.h"

namespace Halden::Qm::System::Host {

namespace {

std::string octal(mode_t mode) {
    char text[8];
    // The mask keeps only the permission, setuid, setgid and sticky bits, so four octal digits
    // always fit the buffer: a directory mode of 041777 prints as "1777".
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

[[noreturn]] void refuse(std::string_view what, const std::filesystem::path& path,
                         const std::filesystem::path& failed, const std::string& why) {
    std::string message = "refusing " + std::string(what) + " " + path.string() + ": ";
    // The failing component is named only when it differs from the refused path, as in "refusing
    // the prefix /a/b: /a is a symbolic link".
    message += failed != path ? failed.string() + " " : std::string("it ");
    throw HostError(HostErrorKind::AccessDenied, message + why);
}

// lstat of path; nothing (false) when it is missing.
bool examine(const std::filesystem::path& path, struct stat& info) {
    if (::lstat(path.c_str(), &info) == 0) {
        return true;
    }
    // Only ENOENT counts as missing; any other errno, such as EACCES, is thrown.
    if (errno == ENOENT) {
        return false;
    }
    ThrowErrno(errno, "cannot examine", path);
}

} // namespace

std::string Distrust(const struct stat& info, uid_t user, bool stickyAllowed) {
    // The owner must be root (uid 0) or the given user.
    if (info.st_uid != 0 && info.st_uid != user) {
        return "is owned by uid " + std::to_string(info.st_uid) + ", neither root nor uid " +
               std::to_string(user);
    }
    const bool othersWrite = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    // Group or other write access is tolerated only on a directory with the sticky bit, and only
    // when that is allowed: with stickyAllowed, mode 1777 passes but 0777 never does.
    if (othersWrite && !(stickyAllowed && S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) != 0)) {
        return "may be written by others (mode " + octal(info.st_mode) + ")";
    }
    return {};
}

void CheckTrustedFolderPath(const std::filesystem::path& folder, std::string_view what, bool sharedFolder) {
    if (!folder.is_absolute()) {
        throw HostError(HostErrorKind::InvalidArgument,
                        std::string(what) + " " + folder.string() + " is not an absolute path");
    }
    std::vector<std::filesystem::path> names;
    // Normalising folds "." and ".." textually before anything is examined. An absolute path
    // yields "/" first, so the root folder is checked as well.
    for (const auto& name : folder.lexically_normal()) {
        if (!name.empty()) {
            names.push_back(name); // not the trailing separator of "a/b/"
        }
    }
    const uid_t user = ::geteuid();
    std::filesystem::path walked;
    for (std::size_t index = 0; index < names.size(); ++index) {
        walked /= names[index];
        struct stat info {};
        // Each prefix is examined with lstat, so a symbolic link anywhere above the folder is
        // caught rather than followed.
        if (!examine(walked, info)) {
            refuse(what, folder, walked, "does not exist");
        }
        if (S_ISLNK(info.st_mode)) {
            refuse(what, folder, walked, "is a symbolic link");
        }
        if (!S_ISDIR(info.st_mode)) {
            refuse(what, folder, walked, "is not a folder");
        }
        const bool last = index + 1 == names.size();
        // The sticky allowance applies to every ancestor, but to the last component only when it
        // is a shared folder.
        if (const std::string why = Distrust(info, user, !last || sharedFolder); !why.empty()) {
            refuse(what, folder, walked, why);
        }
    }
}

bool CheckTrustedEntry(const std::filesystem::path& entry, bool folder, std::string_view what) {
    struct stat info {};
    if (!examine(entry, info)) {
        return false;
    }
    if (S_ISLNK(info.st_mode)) {
        refuse(what, entry, entry, "is a symbolic link");
    }
    if (folder ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode)) {
        refuse(what, entry, entry, folder ? "is not a folder" : "is not a regular file");
    }
    // Unlike the folder walk, an entry gets no sticky allowance.
    if (const std::string why = Distrust(info, ::geteuid(), false); !why.empty()) {
        refuse(what, entry, entry, why);
    }
    return true;
}

} // namespace Halden::Qm::System::Host
