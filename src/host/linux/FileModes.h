#pragma once

#include <sys/types.h>

#include "host/Environment.h"

namespace Halden::Qm::System::Host {

// The mode that gives a new file or directory the sharing asked for.
constexpr mode_t FileModeOf(FileSharing sharing) noexcept {
    switch (sharing) {
    case FileSharing::Private:
        return 0600;
    case FileSharing::ReadableByAll:
        return 0644;
    case FileSharing::OpenToAll:
        return 0666;
    }
    return 0600;
}

constexpr mode_t DirectoryModeOf(FileSharing sharing) noexcept {
    switch (sharing) {
    case FileSharing::Private:
        return 0700;
    case FileSharing::ReadableByAll:
        return 0755;
    case FileSharing::OpenToAll:
        return 01777;
    }
    return 0700;
}

} // namespace Halden::Qm::System::Host
