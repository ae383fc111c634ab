/*
 * Holds one descriptor and closes it when the holder is destroyed; copying is deleted and a move
 * hands the number over, leaving -1 behind, so exactly one holder ever closes it.
 */
#pragma once

#include <unistd.h>

#include <utility>

namespace Halden::Qm::System::Host {

// A file descriptor that is closed with its owner.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) noexcept : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            // The temporary takes other's descriptor and then receives this one's old descriptor,
            // which it closes as it dies, so nothing leaks.
            FileDescriptor(std::move(other)).swap(*this);
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int Get() const noexcept { return m_fd; }
    bool IsOpen() const noexcept { return m_fd >= 0; }

private:
    void swap(FileDescriptor& other) noexcept {
        const int fd = m_fd;
        m_fd = other.m_fd;
        other.m_fd = fd;
    }

    int m_fd;
};

} // namespace Halden::Qm::System::Host
