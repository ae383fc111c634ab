#pragma once

#include <filesystem>
#include <memory>
#include <sys/types.h>
#include <utility>

#include "host/linux/FileDescriptor.h"

namespace Halden::Qm::Standard::RegWriter {

// The service's listening Unix stream socket, owned: either the one systemd
// passed (socket activation), or one bound here. A socket bound here is made
// connectable by every local user (mode 0666) and removed again on close.
class ListenSocket {
    // Only the factories below make one.
    struct Made {
        explicit Made() = default;
    };

public:
    // The socket systemd passed through LISTEN_FDS, or nothing when none was
    // passed. Throws HostError when what was passed is not exactly one
    // listening Unix stream socket.
    static std::unique_ptr<ListenSocket> FromSystemd();
    // Binds path, holding "<path>.lock" (flock) for the socket's life. A stale
    // socket left there by a dead service is replaced; a live one, a lock held
    // by another service, or anything that is not a socket, is an error
    // (HostError naming the path).
    static std::unique_ptr<ListenSocket> Bind(const std::filesystem::path& path);

    ListenSocket(Made, System::Host::FileDescriptor socket, std::filesystem::path path, bool bound,
                 dev_t device, ino_t inode, System::Host::FileDescriptor lock) noexcept
        : m_lock(std::move(lock)), m_socket(std::move(socket)), m_path(std::move(path)), m_bound(bound),
          m_device(device), m_inode(inode) {}
    ~ListenSocket();
    ListenSocket(const ListenSocket&) = delete;
    ListenSocket& operator=(const ListenSocket&) = delete;

    int Fd() const noexcept { return m_socket.Get(); }
    // Where clients connect; empty when systemd passed an unnamed socket.
    const std::filesystem::path& Path() const noexcept { return m_path; }

private:
    // Declared first, so released last: after the socket is removed.
    System::Host::FileDescriptor m_lock;
    System::Host::FileDescriptor m_socket;
    std::filesystem::path m_path;
    bool m_bound;
    dev_t m_device;
    ino_t m_inode;
};

} // namespace Halden::Qm::Standard::RegWriter
