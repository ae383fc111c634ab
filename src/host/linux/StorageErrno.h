#pragma once

#include <cerrno>
#include <optional>

#include "host/Environment.h"
#include "host/HostError.h"

namespace Halden::Qm::System::Host {

// The failure an errno value reports; nothing for 0.
inline std::optional<StorageFailure> StorageFailureOfErrno(int error) noexcept {
    if (error == 0) {
        return std::nullopt;
    }
    return StorageFailure{KindOfErrno(error), error};
}

// The errno value that stands for a failure: its own, or one of its kind.
inline int ErrnoOfStorageFailure(const StorageFailure& failure) noexcept {
    if (failure.systemCode != 0) {
        return failure.systemCode;
    }
    switch (failure.kind) {
    case HostErrorKind::NoSpace:
        return ENOSPC;
    case HostErrorKind::AccessDenied:
        return EACCES;
    case HostErrorKind::NotFound:
        return ENOENT;
    default:
        return EIO;
    }
}

} // namespace Halden::Qm::System::Host
