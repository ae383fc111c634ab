#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <thread>

#include "../RequestHandler.h"
#include "InFlightBytes.h"
#include "host/linux/FrameSocket.h"

namespace Halden::Qm::Standard::RegWriter {

struct ServiceLimits {
    // A connection is closed this long after its last accepted request (or
    // its opening): one that sends nothing, or only requests that fail, does
    // not stay. Clients connect again when they need to.
    std::chrono::milliseconds idleTimeout{60'000};
    // Once a frame has begun, all of it (and the reply) must pass within this.
    std::chrono::milliseconds frameTimeout{10'000};
    // Connections beyond these are answered "busy" and closed at once: in
    // all, and of one user (as the kernel reports the peer).
    std::size_t maxConnections = 128;
    std::size_t maxConnectionsPerUser = 16;
    // Bytes of requests held at once (InFlightBytes), of one user and in
    // all. One user's must take the largest frame; a frame that would go
    // beyond is answered busy and its connection closed.
    std::size_t maxRequestBytesPerUser = 24 * 1024 * 1024;
    std::size_t maxRequestBytes = 96 * 1024 * 1024;
};

// Accepts connections on a listening socket and serves each on a thread of its
// own: frames in, requests to the handler, replies out. A malformed frame gets
// an error reply; a frame whose length cannot be trusted also ends its
// connection. Other connections are never affected, and no user can take
// more than its share of them.
class WriterService {
public:
    WriterService(int listenFd, RequestHandler& handler, ServiceLimits limits)
        : m_listenFd(listenFd), m_handler(handler), m_limits(limits),
          m_inFlight(limits.maxRequestBytesPerUser, limits.maxRequestBytes) {}
    ~WriterService();
    WriterService(const WriterService&) = delete;
    WriterService& operator=(const WriterService&) = delete;

    // Serves until stopFd becomes readable, then ends every connection.
    void Run(int stopFd);
    // The bytes of requests the user's connections hold now.
    std::size_t RequestBytesHeldBy(std::uint32_t uid) const { return m_inFlight.HeldBy(uid); }

private:
    struct Connection {
        Connection(System::Host::FrameSocket accepted, std::uint32_t peerUid)
            : socket(std::move(accepted)), uid(peerUid) {}
        System::Host::FrameSocket socket;
        std::uint32_t uid;
        std::thread thread;
        std::atomic<bool> finished{false};
    };

    void accept();
    // Why the peer's connection cannot be served now, or null.
    const char* turnAwayReason(std::uint32_t uid) const;
    // A connection's thread: serves it until it ends; never throws.
    void serve(System::Host::FrameSocket& socket, std::uint32_t uid) noexcept;
    // The reply to what arrived, and whether the connection can go on after it.
    System::Host::WriterProtocol::Reply answer(const System::Host::FrameSocket& socket,
                                               System::Host::FrameSocket::Received& received, bool& keepOpen);
    void reapFinished();
    void stopAll();

    int m_listenFd;
    RequestHandler& m_handler;
    ServiceLimits m_limits;
    InFlightBytes m_inFlight;
    // Touched by the accepting thread only; a connection's socket stays open
    // until its thread is joined, so shutting it down never hits a reused fd.
    std::list<std::unique_ptr<Connection>> m_connections;
};

} // namespace Halden::Qm::Standard::RegWriter
