#pragma once

#include <cstdint>
#include <filesystem>

#include "host/Environment.h"

namespace Halden::Qm::System::Host {

// Where the registry hives live in the prefix, and the directories and file
// modes that keep each hive readable or private as it must be:
//
//   <prefix>/registry/                 0755, made by the machine's owner
//   <prefix>/registry/machine.db       0600: the owner reads and writes
//   <prefix>/registry/machine.db-snapshot  0644: every other user reads this
//                                      copy, published by the owner (HiveSnapshot.h)
//   <prefix>/registry/users/           01777 when root makes it (a machine-wide
//                                      prefix: every user adds a directory, none
//                                      can remove another's), else 0700
//   <prefix>/registry/users/<uid>/     0700, owned by that user
//   <prefix>/registry/users/<uid>/user.db  0600
//
// A name in the shared users folder can be taken first by anyone, so there a
// user's hive is kept in users/<uid>/ only by root, by the prefix's owner
// (both put aside whatever another user planted at their name), by a user
// whose users/<uid>/ is already his own, and by a user without a data folder
// of his own. Every other user of someone else's prefix keeps it in his data
// folder, where no one else can make anything:
//
//   <data home>/halden-standard-hives/           0700
//   <data home>/halden-standard-hives/<prefix>/  0700 (the prefix's path, %-escaped)
//   <data home>/halden-standard-hives/<prefix>/user.db  0600
//
// All file-system work goes through Environment::Current(). Failures throw
// HostError naming the path: AccessDenied for want of a right, others by errno.

inline constexpr FileSharing kMachineHiveSharing = FileSharing::Private;
inline constexpr FileSharing kUserHiveSharing = FileSharing::Private;

// <prefix>/registry
std::filesystem::path RegistryDirectory();

// The effective user's hive file (see above); nothing is made or checked.
std::filesystem::path UserHiveFile();

// Makes the directory of the machine hive when missing, and with it the users
// folder (so that, where root made the registry, every user can add a hive).
void PrepareRegistryDirectory(const std::filesystem::path& directory);

// Makes the effective user's hive directory when missing and checks that it is
// a real directory owned by that user and closed to everyone else. Root and the
// prefix's owner first put aside what another user planted at their name.
void PrepareUserHiveDirectory(const std::filesystem::path& userHiveFile);

// The same check for a reader, which makes nothing (but puts aside what
// another user planted where root's or the owner's hive belongs): a missing
// directory passes (the hive reads as empty); one that is there must be the
// user's own and closed, else another user could have put a hive in it.
void CheckUserHiveDirectory(const std::filesystem::path& userHiveFile);

// Creates an empty file with exactly the given mode when none exists; never
// follows a symbolic link.
void CreateFileIfMissing(const std::filesystem::path& file, FileSharing sharing);

} // namespace Halden::Qm::System::Host
