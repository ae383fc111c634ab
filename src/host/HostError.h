#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace Halden::Qm::System::Host {

// What kind of failure a host service met. Callers decide by the kind; the
// message is for people and names the file or service concerned.
enum class HostErrorKind {
    AccessDenied,    // no right to do it (EACCES, EPERM, a read-only file or file system)
    NotFound,        // the file, account or service does not exist
    NoSpace,         // the disk or a quota is full
    IoFailure,       // the device or the file failed (EIO and everything not named here)
    Corrupt,         // a file exists but its content is not what it must be
    Busy,            // another process held a lock for longer than the wait allowed
    TimedOut,        // a service did not answer in time
    InvalidArgument, // the caller's input cannot be used (a name too long, bad text)
};

// The one error convention of the host layer and the tools: every host failure
// is a HostError. Where the library's API is reached it becomes the matching
// System exception (see SystemErrors.h); nothing else of the host throws.
class HostError : public std::runtime_error {
public:
    HostError(HostErrorKind kind, const std::string& message) : std::runtime_error(message), m_kind(kind) {}

    HostErrorKind Kind() const noexcept { return m_kind; }

private:
    HostErrorKind m_kind;
};

// The kind that an errno value reports.
HostErrorKind KindOfErrno(int error) noexcept;

// A HostError for a failed system call: "<what> <path>: <strerror>".
[[noreturn]] void ThrowErrno(int error, const std::string& what, const std::filesystem::path& path);

} // namespace Halden::Qm::System::Host
