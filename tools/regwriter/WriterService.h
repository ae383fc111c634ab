#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <list>
#include <memory>
#include <thread>

#include "RequestHandler.h"
#include "host/FrameSocket.h"

namespace Halden::Qm::Standard::RegWriter {

struct ServiceLimits {
    // A connection with no request for this long is closed; clients reconnect.
    std::chrono::milliseconds idleTimeout{120'000};
    // Once a frame has begun, all of it (and the reply) must pass within this.
    std::chrono::milliseconds frameTimeout{10'000};
    // Connections beyond this are closed at once.
    std::size_t maxConnections = 128;
};

// Accepts connections on a listening socket and serves each on a thread of its
// own: frames in, requests to the handler, replies out. A malformed frame gets
// an error reply; a frame whose length cannot be trusted also ends its
// connection. Other connections are never affected.
class WriterService {
public:
    WriterService(int listenFd, RequestHandler& handler, ServiceLimits limits)
        : m_listenFd(listenFd), m_handler(handler), m_limits(limits) {}
    ~WriterService();
    WriterService(const WriterService&) = delete;
    WriterService& operator=(const WriterService&) = delete;

    // Serves until stopFd becomes readable, then ends every connection.
    void Run(int stopFd);

private:
    struct Connection {
        explicit Connection(System::Host::FrameSocket accepted) : socket(std::move(accepted)) {}
        System::Host::FrameSocket socket;
        std::thread thread;
        std::atomic<bool> finished{false};
    };

    // A connection's thread: serves it until it ends; never throws.
    void serve(System::Host::FrameSocket& socket) noexcept;
    // The reply to what arrived, and whether the connection can go on after it.
    System::Host::WriterProtocol::Reply answer(const System::Host::FrameSocket& socket,
                                               const System::Host::FrameSocket::Received& received,
                                               bool& keepOpen);
    void reapFinished();
    void stopAll();

    int m_listenFd;
    RequestHandler& m_handler;
    ServiceLimits m_limits;
    // Touched by the accepting thread only; a connection's socket stays open
    // until its thread is joined, so shutting it down never hits a reused fd.
    std::list<std::unique_ptr<Connection>> m_connections;
};

} // namespace Halden::Qm::Standard::RegWriter
