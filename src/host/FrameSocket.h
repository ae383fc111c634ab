#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace Halden::Qm::System::Host {

// One end of a Unix stream connection that carries length-prefixed frames
// (see RegistryWriterProtocol.h), owned. Every wait is bounded by a deadline;
// sends never raise SIGPIPE.
class FrameSocket {
public:
    using Clock = std::chrono::steady_clock;

    enum class Status {
        Frame,     // a whole frame arrived
        Closed,    // the peer closed between frames
        Truncated, // the peer closed inside a frame
        BadHeader, // the header announced a body length out of bounds
        TimedOut,
        Failed,
    };
    struct Received {
        Status status = Status::Failed;
        std::vector<std::uint8_t> body;
    };

    explicit FrameSocket(int fd) noexcept : m_fd(fd) {}
    ~FrameSocket();
    FrameSocket(FrameSocket&& other) noexcept;
    FrameSocket& operator=(FrameSocket&& other) noexcept;
    FrameSocket(const FrameSocket&) = delete;
    FrameSocket& operator=(const FrameSocket&) = delete;

    // Nothing when no one listens at path (or the path is too long for a socket
    // address), or the listener does not accept within timeout.
    static std::optional<FrameSocket> Connect(const std::filesystem::path& path,
                                              std::chrono::milliseconds timeout);

    int Fd() const noexcept { return m_fd; }

    bool Send(std::span<const std::uint8_t> bytes, Clock::time_point deadline);
    // Waits for the first byte until idleDeadline; the rest of the frame must
    // then follow within frameTimeout.
    Received Receive(Clock::time_point idleDeadline, std::chrono::milliseconds frameTimeout);

private:
    enum class Wait { Ready, TimedOut, Failed };
    Wait waitFor(short events, Clock::time_point deadline) const;
    // Reads exactly buffer.size() bytes; Closed when the peer closed first.
    Status readExactly(std::span<std::uint8_t> buffer, Clock::time_point deadline, bool& anyRead);

    int m_fd = -1;
};

} // namespace Halden::Qm::System::Host
