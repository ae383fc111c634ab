#pragma once

#include <filesystem>

#include "host/linux/FileDescriptor.h"

namespace Halden::Qm::System::Host {

// The directory that holds this machine's state, as the environment in force
// serves it (see LinuxEnvironment). Throws HostError naming the path when it
// cannot be made.
std::filesystem::path Prefix();

// The lock file of the prefix's named objects, <prefix>/objects/locks, open
// for reading and writing (a new open file description on every call). Only
// root or the prefix's owner may make the folder (mode 0755) and the file
// (mode 0666, so that every user can lock bytes of it); they make both on
// first use and tighten a folder that others can write. A folder or file that
// someone else owns, a folder that others can write without the sticky bit,
// or a file with other links is refused with HostError, as is a missing one
// that the calling user may not make.
FileDescriptor OpenObjectsLockFile();

} // namespace Halden::Qm::System::Host
