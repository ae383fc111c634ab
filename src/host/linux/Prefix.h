#pragma once

#include <filesystem>

#include "host/linux/FileDescriptor.h"

namespace Halden::Qm::System::Host {

// The directory that holds this machine's state, as the environment in force
// serves it (see LinuxEnvironment). Throws HostError naming the path when it
// cannot be made.
std::filesystem::path Prefix();

// The files of the prefix's named objects, in <prefix>/objects (mode 0755):
// the lock file, whose bytes the mutexes lock, and the mark file, where their
// owners leave word. A new open file description of each on every call.
struct ObjectsFiles {
    // objects/locks, read-only: locks need no write access. Mode 0644, so
    // that no one else can write it or (with protected hard links) link it.
    FileDescriptor locks;
    // objects/marks, for reading and writing (mode 0666); not open when it
    // cannot be had (missing and not the calling user's to make, not a
    // regular file, someone else's). Anyone may write it: advice only.
    FileDescriptor marks;
};

// Only root or the prefix's owner may make the folder and its files; they
// make them on first use, close a folder that others can write (and then
// remove whatever was planted at the files' names) and take write access to
// the lock file from others, in place. The lock file is never replaced while
// in use, whatever other links it has. A folder or lock file that someone
// else owns, a folder that others can write without the sticky bit, or a lock
// file that is not a regular file is refused with HostError, as is a missing
// one that the calling user may not make.
ObjectsFiles OpenObjectsFiles();

} // namespace Halden::Qm::System::Host
