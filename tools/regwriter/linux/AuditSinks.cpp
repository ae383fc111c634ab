#include "../AuditSink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host/HostError.h"
#include "host/linux/FileDescriptor.h"

namespace Halden::Qm::Standard::RegWriter {

namespace {

using System::Host::FileDescriptor;
using System::Host::HostError;
using System::Host::HostErrorKind;

std::int64_t writeOnce(int fd, std::string_view bytes) {
    for (;;) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n >= 0) {
            return n;
        }
        if (errno != EINTR) {
            return -errno;
        }
    }
}

// Opens file for appending; on failure an invalid descriptor and error set
// (ELOOP for a symbolic link, EINVAL for anything but a regular file).
// O_NONBLOCK keeps a FIFO placed there from holding the open.
FileDescriptor openRegular(const std::filesystem::path& file, int extraFlags, int& error) {
    FileDescriptor opened(
        open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | extraFlags,
             0640));
    struct stat status {};
    if (!opened.IsOpen() || fstat(opened.Get(), &status) != 0) {
        // ENXIO: a FIFO without a reader, or a device; EISDIR: a directory.
        error = errno == ENXIO || errno == EISDIR ? EINVAL : errno;
        return FileDescriptor();
    }
    if (!S_ISREG(status.st_mode)) {
        error = EINVAL;
        return FileDescriptor();
    }
    fcntl(opened.Get(), F_SETFL, O_APPEND);
    return opened;
}

class FileSink final : public AuditSink {
public:
    FileSink(std::filesystem::path file, FileDescriptor opened)
        : m_file(std::move(file)), m_opened(std::move(opened)) {}

    std::int64_t Append(std::string_view bytes) override { return writeOnce(m_opened.Get(), bytes); }

    std::optional<std::uint64_t> Size() override {
        struct stat status {};
        if (fstat(m_opened.Get(), &status) != 0) {
            return std::nullopt;
        }
        return static_cast<std::uint64_t>(status.st_size);
    }

    int TruncateTo(std::uint64_t size) override {
        while (ftruncate(m_opened.Get(), static_cast<off_t>(size)) != 0) {
            if (errno != EINTR) {
                return errno;
            }
        }
        return 0;
    }

    int Rotate() override {
        const auto old = std::filesystem::path(m_file.native() + ".1");
        // Gone already (a rotation that renamed but could not open): just start anew.
        if (rename(m_file.c_str(), old.c_str()) != 0 && errno != ENOENT) {
            return errno;
        }
        int error = 0;
        FileDescriptor fresh = openRegular(m_file, O_EXCL, error);
        if (!fresh.IsOpen()) {
            return error;
        }
        m_opened = std::move(fresh);
        return 0;
    }

    std::string Name() const override { return m_file.string(); }

private:
    std::filesystem::path m_file;
    FileDescriptor m_opened;
};

// A stream cannot be cut back, so a line is written on until it is whole.
class StreamSink final : public AuditSink {
public:
    explicit StreamSink(FileDescriptor stream) : m_stream(std::move(stream)) {}

    std::int64_t Append(std::string_view bytes) override {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const std::int64_t n = writeOnce(m_stream.Get(), bytes.substr(done));
            if (n <= 0) {
                return done > 0 ? static_cast<std::int64_t>(done) : (n < 0 ? n : -EIO);
            }
            done += static_cast<std::size_t>(n);
        }
        return static_cast<std::int64_t>(done);
    }
    std::optional<std::uint64_t> Size() override { return std::nullopt; }
    int TruncateTo(std::uint64_t) override { return ESPIPE; }
    int Rotate() override { return ESPIPE; }
    std::string Name() const override { return "standard error"; }

private:
    FileDescriptor m_stream;
};

} // namespace

std::unique_ptr<AuditSink> AuditSink::OpenFile(const std::filesystem::path& file) {
    int error = 0;
    FileDescriptor opened = openRegular(file, 0, error);
    if (opened.IsOpen()) {
        return std::make_unique<FileSink>(file, std::move(opened));
    }
    if (error == ELOOP || error == EINVAL) {
        throw HostError(HostErrorKind::InvalidArgument,
                        "cannot open the audit log " + file.string() + ": it is " +
                            (error == ELOOP ? "a symbolic link" : "not a regular file"));
    }
    System::Host::ThrowErrno(error, "cannot open the audit log", file);
}

std::unique_ptr<AuditSink> AuditSink::StandardError() {
    // A copy of our own, so that the sink owns what it writes to like any other.
    FileDescriptor copy(fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0));
    if (!copy.IsOpen()) {
        System::Host::ThrowErrno(errno, "cannot open the audit log", "standard error");
    }
    return std::make_unique<StreamSink>(std::move(copy));
}

} // namespace Halden::Qm::Standard::RegWriter
