/*
 * Turns errno values into the host layer's error kinds and throws HostError for a failed system
 * call.
 */
#include "host/HostError.h"

#include <cerrno>
#include <cstring>

namespace Halden::Qm::System::Host {

HostErrorKind KindOfErrno(int error) noexcept {
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
        return HostErrorKind::AccessDenied;
    case ENOENT:
    case ENOTDIR:
        return HostErrorKind::NotFound;
    case ENOSPC:
#ifdef EDQUOT // not every C library has quotas
    case EDQUOT:
#endif
        return HostErrorKind::NoSpace;
    case ETIMEDOUT:
        return HostErrorKind::TimedOut;
    case ENAMETOOLONG:
    // EINVAL is treated as unusable caller input, the same as an overlong name.
    case EINVAL:
        return HostErrorKind::InvalidArgument;
    default:
        return HostErrorKind::IoFailure;
    }
}

// The kind and the strerror text both come from the same saved errno.
void ThrowErrno(int error, const std::string& what, const std::filesystem::path& path) {
    throw HostError(KindOfErrno(error), what + " " + path.string() + ": " + std::strerror(error));
}

} // namespace Halden::Qm::System::Host
