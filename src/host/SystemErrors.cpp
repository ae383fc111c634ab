/*
 * Turns a HostError into the System exception that matches its kind, keeping the host's message
 * and giving 0 for both numeric arguments.
 */
#include "host/SystemErrors.h"

namespace Halden::Qm::System::Host {

void ThrowAsSystemException(const HostError& error) {
    const String message = String::FromUtf8(error.what());
    switch (error.Kind()) {
    case HostErrorKind::AccessDenied:
        throw UnauthorizedAccessException(message, 0, 0);
    case HostErrorKind::InvalidArgument:
        throw ArgumentException(message, 0, 0);
    default:
        throw IO::IOException(message, 0, 0);
    }
}

} // namespace Halden::Qm::System::Host
