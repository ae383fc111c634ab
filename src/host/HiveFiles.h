#pragma once

#include <filesystem>

namespace Halden::Qm::System::Host {

// Where the registry hives live in the prefix, and the directories and file
// modes that keep each hive readable or private as it must be:
//
//   <prefix>/registry/                 0755, made by the machine's owner
//   <prefix>/registry/machine.db       0644: every user reads, the owner writes
//   <prefix>/registry/users/           01777 when root makes it (a machine-wide
//                                      prefix: every user adds a directory, none
//                                      can remove another's), else 0700
//   <prefix>/registry/users/<uid>/     0700, owned by that user
//   <prefix>/registry/users/<uid>/user.db  0600
//
// Failures for want of a right throw System::UnauthorizedAccessException, other
// failures System::IO::IOException, both naming the path.

std::filesystem::path RegistryDirectory();

// Makes <prefix>/registry when missing.
void PrepareRegistryDirectory();

// Makes the calling user's hive directory when missing, checks that it is a
// real directory owned by the effective user and closed to everyone else, and
// returns the path of the user's hive file (which may not exist yet).
std::filesystem::path PrepareUserHiveFile();

// Creates an empty file with exactly the given mode when none exists; never
// follows a symbolic link.
void CreateFileIfMissing(const std::filesystem::path& file, std::filesystem::perms mode);

// Whether the effective user may create and remove files in the directory.
bool CanWriteDirectory(const std::filesystem::path& directory);
// Whether the effective user may write the file.
bool CanWriteFile(const std::filesystem::path& file);

} // namespace Halden::Qm::System::Host
