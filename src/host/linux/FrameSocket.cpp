#include "host/linux/FrameSocket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include "host/RegistryWriterProtocol.h"

namespace Halden::Qm::System::Host {

std::optional<FrameSocket> FrameSocket::Connect(const std::filesystem::path& path,
                                                std::chrono::milliseconds timeout) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& name = path.native();
    if (name.empty() || name.size() >= sizeof address.sun_path) {
        return std::nullopt;
    }
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);

    FrameSocket socket(FileDescriptor(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)));
    if (!socket.m_socket.IsOpen()) {
        return std::nullopt;
    }
    // A Unix stream connect waits for room in the listener's backlog for at
    // most the send timeout.
    const auto milliseconds = timeout.count();
    timeval limit{static_cast<time_t>(milliseconds / 1000),
                  static_cast<suseconds_t>((milliseconds % 1000) * 1000)};
    setsockopt(socket.Fd(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (connect(socket.Fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        return socket;
    }
    // A connect cut short by a signal may go on by itself: asking again then
    // answers "already in progress" or "already connected", which are no
    // failures. Wait for its outcome instead.
    if (errno != EINTR && errno != EINPROGRESS) {
        return std::nullopt;
    }
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (connect(socket.Fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
            errno == EISCONN) {
            return socket;
        }
        if (errno == EALREADY || errno == EINPROGRESS) {
            if (socket.waitFor(POLLOUT, deadline) != Wait::Ready) {
                return std::nullopt;
            }
            int error = 0;
            socklen_t length = sizeof error;
            if (getsockopt(socket.Fd(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
                return std::nullopt;
            }
            return socket;
        }
        if (errno != EINTR || Clock::now() >= deadline) {
            return std::nullopt;
        }
    }
}

FrameSocket::Wait FrameSocket::waitFor(short events, Clock::time_point deadline) const {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return Wait::TimedOut;
        }
        pollfd entry{Fd(), events, 0};
        const int ready = poll(&entry, 1, static_cast<int>(std::min<long long>(left.count(), 60'000)));
        if (ready > 0) {
            // Hang-up and errors count as ready: the following call reports them.
            return Wait::Ready;
        }
        if (ready < 0 && errno != EINTR) {
            return Wait::Failed;
        }
    }
}

bool FrameSocket::Send(std::span<const std::uint8_t> bytes, Clock::time_point deadline) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(Fd(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (waitFor(POLLOUT, deadline) != Wait::Ready) {
                return false;
            }
            continue;
        }
        return false;
    }
    return true;
}

FrameSocket::Status FrameSocket::readExactly(std::span<std::uint8_t> buffer, Clock::time_point deadline,
                                             bool& anyRead) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t n = recv(Fd(), buffer.data() + done, buffer.size() - done, MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            anyRead = true;
            continue;
        }
        if (n == 0) {
            return Status::Closed;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            switch (waitFor(POLLIN, deadline)) {
            case Wait::Ready:
                continue;
            case Wait::TimedOut:
                return Status::TimedOut;
            case Wait::Failed:
                return Status::Failed;
            }
        }
        // A reset by the peer is a close as far as the frame is concerned.
        return errno == ECONNRESET ? Status::Closed : Status::Failed;
    }
    return Status::Frame;
}

FrameSocket::Status FrameSocket::readBody(std::vector<std::uint8_t>& body, std::uint32_t length,
                                          Clock::time_point deadline, bool& anyRead,
                                          const GrowthGate& mayGrow) {
    // The buffer doubles as bytes arrive instead of taking the announced length
    // at once: a peer that announces a large frame and stalls costs what it sent.
    std::size_t done = 0;
    while (done < length) {
        const std::size_t size = std::min<std::size_t>(length, std::max(kFirstBodyChunk, 2 * done));
        if (mayGrow && !mayGrow(size)) {
            return Status::NoRoom;
        }
        body.reserve(size); // exactly: the gate counted size, not what resize would round up to
        body.resize(size);
        const Status status = readExactly(std::span(body).subspan(done), deadline, anyRead);
        if (status != Status::Frame) {
            return status;
        }
        done = body.size();
    }
    return Status::Frame;
}

FrameSocket::Received FrameSocket::Receive(Clock::time_point idleDeadline,
                                           std::chrono::milliseconds frameTimeout,
                                           const GrowthGate& mayGrow) {
    Received received;
    std::array<std::uint8_t, WriterProtocol::kHeaderSize> header{};
    bool anyRead = false;
    // The first byte may take until the idle deadline; the frame's remainder
    // then has frameTimeout, so a slow trickle cannot hold the connection.
    Status status = readExactly(std::span(header).first(1), idleDeadline, anyRead);
    if (status == Status::Frame) {
        const auto frameDeadline = Clock::now() + frameTimeout;
        status = readExactly(std::span(header).subspan(1), frameDeadline, anyRead);
        if (status == Status::Frame) {
            const auto length = WriterProtocol::BodyLength(header);
            if (!length) {
                received.status = Status::BadHeader;
                return received;
            }
            status = readBody(received.body, *length, frameDeadline, anyRead, mayGrow);
        }
    }
    if (status == Status::Closed && anyRead) {
        status = Status::Truncated;
    }
    received.status = status;
    if (status != Status::Frame) {
        received.body.clear();
    }
    return received;
}

} // namespace Halden::Qm::System::Host
