#include "ListenSocket.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "host/HostError.h"

namespace Halden::Qm::Standard::RegWriter {

namespace {

using System::Host::FileDescriptor;
using System::Host::HostError;
using System::Host::HostErrorKind;

constexpr int kBacklog = 64;

// A failed system call, as errno reports it.
[[noreturn]] void fail(int error, const std::string& what) {
    throw HostError(System::Host::KindOfErrno(error), what + ": " + std::strerror(error));
}

// Whether the socket at address has no listener: only a refused connection
// says so. A listener with a full backlog (EAGAIN) is alive, and so is anything
// that cannot be told apart from one.
bool isStale(const sockaddr_un& address) {
    const FileDescriptor probe(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!probe.IsOpen()) {
        fail(errno, "cannot create a socket");
    }
    const int connected = connect(probe.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    return connected != 0 && (errno == ECONNREFUSED || errno == ENOENT);
}

// The lock beside the socket, held (flock) for the life of the descriptor. The
// file stays when the service ends: removing it would let two services lock
// two different files.
FileDescriptor takeLock(const std::filesystem::path& socketPath) {
    const std::string lockPath = socketPath.native() + ".lock";
    FileDescriptor lock(open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock.IsOpen()) {
        fail(errno, "cannot open the lock file " + lockPath);
    }
    while (flock(lock.Get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            throw HostError(HostErrorKind::Busy, "another service already listens at " + socketPath.native() +
                                                     " (it holds " + lockPath + ")");
        }
        if (errno != EINTR) {
            fail(errno, "cannot lock " + lockPath);
        }
    }
    return lock;
}

} // namespace

std::unique_ptr<ListenSocket> ListenSocket::FromSystemd() {
    const int count = sd_listen_fds(1);
    if (count == 0) {
        return nullptr;
    }
    if (count < 0) {
        fail(-count, "cannot take the sockets systemd passed");
    }
    if (count != 1 || sd_is_socket_unix(SD_LISTEN_FDS_START, SOCK_STREAM, 1, nullptr, 0) <= 0) {
        throw HostError(HostErrorKind::InvalidArgument,
                        "systemd must pass exactly one listening Unix stream socket (Accept=no)");
    }
    FileDescriptor passed(SD_LISTEN_FDS_START);
    sockaddr_un address{};
    socklen_t length = sizeof address;
    std::filesystem::path path;
    if (getsockname(passed.Get(), reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
        address.sun_path[0] != '\0') {
        path = std::string(address.sun_path, strnlen(address.sun_path, sizeof address.sun_path));
    }
    return std::make_unique<ListenSocket>(Made{}, std::move(passed), std::move(path), false, 0, 0,
                                          FileDescriptor());
}

std::unique_ptr<ListenSocket> ListenSocket::Bind(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& name = path.native();
    if (name.empty() || name.size() >= sizeof address.sun_path) {
        throw HostError(HostErrorKind::InvalidArgument,
                        "the socket path " + name + " is longer than a socket address allows (" +
                            std::to_string(sizeof address.sun_path - 1) + " bytes)");
    }
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);

    // Checked before the lock is taken too, so that a wrong path leaves no lock
    // file behind.
    const auto notASocket = [&] {
        struct stat existing {};
        return lstat(name.c_str(), &existing) == 0 && !S_ISSOCK(existing.st_mode);
    };
    if (notASocket()) {
        throw HostError(HostErrorKind::InvalidArgument, name + " exists and is not a socket");
    }
    // Only the holder of the lock may remove or replace what is at the path,
    // so two services started at once never take each other's socket.
    FileDescriptor lock = takeLock(path);
    struct stat existing {};
    if (lstat(name.c_str(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode)) {
            throw HostError(HostErrorKind::InvalidArgument, name + " exists and is not a socket");
        }
        if (!isStale(address)) {
            throw HostError(HostErrorKind::Busy, "another service already listens at " + name);
        }
        if (unlink(name.c_str()) != 0 && errno != ENOENT) {
            fail(errno, "cannot remove the stale socket " + name);
        }
    }

    FileDescriptor listening(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listening.IsOpen()) {
        fail(errno, "cannot create a socket");
    }
    // The mode comes from the umask at bind time; binding under a umask that
    // leaves read and write for all avoids a window with other permissions.
    const mode_t previous = umask(0111);
    const int bound = bind(listening.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int bindError = errno;
    umask(previous);
    if (bound != 0) {
        fail(bindError, "cannot bind " + name);
    }
    struct stat created {};
    if (listen(listening.Get(), kBacklog) != 0 || lstat(name.c_str(), &created) != 0) {
        const int listenError = errno;
        unlink(name.c_str());
        fail(listenError, "cannot listen at " + name);
    }
    return std::make_unique<ListenSocket>(Made{}, std::move(listening), path, true, created.st_dev,
                                          created.st_ino, std::move(lock));
}

ListenSocket::~ListenSocket() {
    m_socket = FileDescriptor();
    // Only the socket this process bound; a successor may have replaced it.
    struct stat current {};
    if (m_bound && lstat(m_path.c_str(), &current) == 0 && current.st_dev == m_device &&
        current.st_ino == m_inode) {
        unlink(m_path.c_str());
    }
}

} // namespace Halden::Qm::Standard::RegWriter
