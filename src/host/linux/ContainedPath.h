#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "host/linux/FileDescriptor.h"

namespace Halden::Qm::System::Host {

// A host path below one drive's root directory.
struct ContainedPath {
    std::filesystem::path root;     // the drive's root, as the drive map names it
    std::filesystem::path relative; // "." for the root itself
};

// The drive whose root holds path, compared lexically with every root the
// drive map can give (dosdevices/x:, the prefix's drive_c, pinned paths); the
// innermost when roots nest. Nothing for a path outside every drive.
std::optional<ContainedPath> DriveContaining(const std::filesystem::path& path);

// Opens path as openat does with flags (O_PATH, O_NOFOLLOW, O_DIRECTORY ...)
// and mode. A path inside a drive is resolved beneath the drive's root: a
// symbolic link that stays inside the drive is followed (as a junction on one
// volume), one that leads out of it, an absolute one or a /proc magic link
// fails the open with EXDEV or ELOOP, whatever was planted or swapped in while
// the path resolved. Elsewhere the path opens as it names. An invalid
// descriptor with errno set on failure.
FileDescriptor OpenContained(const std::filesystem::path& path, int flags, unsigned mode = 0);

// Opens path as OpenContained does, for a change that must reach exactly the
// file the caller named (an access grant): inside a drive no symbolic link is
// followed anywhere below the drive's root, the last name included, so the
// open fails with ELOOP at the first link, whether it stays on the drive or
// not. Elsewhere the path opens as it names.
FileDescriptor OpenContainedWithoutLinks(const std::filesystem::path& path, int flags);

// Whether the file is, by device and inode, the root directory of one of the
// drives the drive map can give (dosdevices/x:, the prefix's drive_c, pinned
// paths, each opened as it is named): a drive's root reached under another
// name (a link on the way, a bind mount, a pin that names it differently) is
// still known. A root that cannot be examined is none.
bool IsDriveRoot(const struct stat& status);

// The folder that holds path, opened as a directory with flags (O_PATH unless
// the caller syncs it) in the same way, for the *at calls that then act on the
// last name; a drive's root is held by a folder outside the drive, opened as
// it is named. Throws HostError.
FileDescriptor OpenParentFolder(const std::filesystem::path& path, int flags = O_PATH);

// A path that reaches the file open as fd, for the calls that take only paths
// (access lists, extended attributes): the kernel follows it to that very file.
std::string DescriptorPath(const FileDescriptor& fd);

// The last name of path ("." is no name); throws HostError for a path without
// one.
std::filesystem::path LastName(const std::filesystem::path& path);

// A HostError for a failed contained open: a path that leads out of its drive
// says so, anything else as ThrowErrno.
[[noreturn]] void ThrowOpenError(int error, const std::string& what, const std::filesystem::path& path);

} // namespace Halden::Qm::System::Host
