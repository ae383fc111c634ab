#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/linux/FileDescriptor.h"

namespace Halden::Qm::Standard::RegWriter {

// Where the audit log's bytes go. The log calls it under its own lock; a test
// puts a failing one in its place (a full disk, an I/O error).
class AuditSink {
public:
    virtual ~AuditSink() = default;

    // Appends bytes with one write: how many were written, or -errno.
    virtual std::int64_t Append(std::string_view bytes) = 0;
    // The end of the file, where the next line begins; nothing for a stream,
    // which can neither be cut back nor rotated.
    virtual std::optional<std::uint64_t> Size() = 0;
    // Cuts the file back to size; 0 or an errno value.
    virtual int TruncateTo(std::uint64_t size) = 0;
    // Moves the file to "<file>.1" (replacing the one there) and starts an
    // empty one; 0 or an errno value.
    virtual int Rotate() = 0;
    // For messages: the file, or "standard error".
    virtual std::string Name() const = 0;

    // A regular file opened for appending, created with mode 0640 when missing.
    // Never follows a symbolic link; anything but a regular file there is
    // refused. Throws HostError naming the file.
    static std::unique_ptr<AuditSink> OpenFile(const std::filesystem::path& file);
    // A copy of standard error (the journal under systemd).
    static std::unique_ptr<AuditSink> StandardError();
};

} // namespace Halden::Qm::Standard::RegWriter
