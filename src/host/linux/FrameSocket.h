#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "host/linux/FileDescriptor.h"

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
        NoRoom,    // the body could not grow: the receiver's gate said no
        TimedOut,
        Failed,
    };
    struct Received {
        Status status = Status::Failed;
        std::vector<std::uint8_t> body;
    };

    // Takes ownership of a connected socket.
    explicit FrameSocket(FileDescriptor socket) noexcept : m_socket(std::move(socket)) {}

    // Nothing when no one listens at path (or the path is too long for a socket
    // address), or the listener does not accept within timeout.
    static std::optional<FrameSocket> Connect(const std::filesystem::path& path,
                                              std::chrono::milliseconds timeout);

    int Fd() const noexcept { return m_socket.Get(); }

    bool Send(std::span<const std::uint8_t> bytes, Clock::time_point deadline);
    // Asked before the body's buffer grows to size bytes: true when it may.
    using GrowthGate = std::function<bool(std::size_t size)>;

    // Waits for the first byte until idleDeadline; the rest of the frame must
    // then follow within frameTimeout. The body's memory grows with the bytes
    // that arrived: at most twice them, or 16 KiB; each growth is first put to
    // mayGrow, when given, and its no ends the frame with NoRoom.
    Received Receive(Clock::time_point idleDeadline, std::chrono::milliseconds frameTimeout,
                     const GrowthGate& mayGrow = {});

private:
    enum class Wait { Ready, TimedOut, Failed };
    Wait waitFor(short events, Clock::time_point deadline) const;
    // Reads exactly buffer.size() bytes; Closed when the peer closed first.
    Status readExactly(std::span<std::uint8_t> buffer, Clock::time_point deadline, bool& anyRead);
    // Reads a body of length bytes into body, which grows with what arrived.
    Status readBody(std::vector<std::uint8_t>& body, std::uint32_t length, Clock::time_point deadline,
                    bool& anyRead, const GrowthGate& mayGrow);

    static constexpr std::size_t kFirstBodyChunk = 16 * 1024;

    FileDescriptor m_socket;
};

} // namespace Halden::Qm::System::Host
