#pragma once

#include <filesystem>
#include <memory>
#include <sys/types.h>

namespace Halden::Qm::Standard::RegWriter {

// The service's listening Unix stream socket, owned: either the one systemd
// passed (socket activation), or one bound here. A socket bound here is made
// connectable by every local user (mode 0666) and removed again on close.
class ListenSocket {
public:
    // The socket systemd passed through LISTEN_FDS, or nothing when none was
    // passed. Throws std::runtime_error when what was passed is not exactly one
    // listening Unix stream socket.
    static std::unique_ptr<ListenSocket> FromSystemd();
    // Binds path. A stale socket left there by a dead service is replaced; a
    // live one, or anything that is not a socket, is an error
    // (std::runtime_error naming the path).
    static std::unique_ptr<ListenSocket> Bind(const std::filesystem::path& path);

    ~ListenSocket();
    ListenSocket(const ListenSocket&) = delete;
    ListenSocket& operator=(const ListenSocket&) = delete;

    int Fd() const noexcept { return m_fd; }
    // Where clients connect; empty when systemd passed an unnamed socket.
    const std::filesystem::path& Path() const noexcept { return m_path; }

private:
    ListenSocket(int fd, std::filesystem::path path, bool bound, dev_t device, ino_t inode) noexcept
        : m_fd(fd), m_path(std::move(path)), m_bound(bound), m_device(device), m_inode(inode) {}

    int m_fd;
    std::filesystem::path m_path;
    bool m_bound;
    dev_t m_device;
    ino_t m_inode;
};

} // namespace Halden::Qm::Standard::RegWriter
