#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Halden::Qm::Standard::RegWriter {

// Where the audit log's bytes go. The log calls it under its own lock; a test
// puts a failing one in its place (a full disk, an I/O error). Each system has
// its own (linux/AuditSinks.cpp, windows/AuditSinks.cpp); errors are errno
// values there too (ENOSPC for a full disk, EACCES for access denied, EIO for
// the rest), since the log turns them into the kind of its HostError.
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

    // A regular file opened for appending, created when missing (with mode
    // 0640 on Linux). Never follows a symbolic link (or any reparse point on
    // Windows); anything but a regular file there is refused. Throws HostError
    // naming the file.
    static std::unique_ptr<AuditSink> OpenFile(const std::filesystem::path& file);
    // Standard error (a copy of it on Linux: the journal under systemd).
    static std::unique_ptr<AuditSink> StandardError();
};

} // namespace Halden::Qm::Standard::RegWriter
