#include "WriterService.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <exception>

#include "module/CommandSupport.h"

namespace Halden::Qm::Standard::RegWriter {

namespace {

namespace Protocol = System::Host::WriterProtocol;
using System::Host::FrameSocket;

constexpr int kReapIntervalMs = 5000;
// A turned-away peer gets its answer only if its socket takes it at once.
constexpr std::chrono::milliseconds kTurnAwaySendTime{100};

ucred credentialsOf(int fd) noexcept {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        // Unknown peers are recorded as uid -1 (the "no user" id), pid 0.
        return ucred{0, static_cast<uid_t>(-1), static_cast<gid_t>(-1)};
    }
    return credentials;
}

Peer peerOf(const ucred& credentials) {
    Peer peer = ProcessPeer(credentials.uid, credentials.pid);
    peer.owner = credentials.uid == geteuid();
    return peer;
}

} // namespace

WriterService::~WriterService() { stopAll(); }

void WriterService::serve(FrameSocket& socket, std::uint32_t uid) noexcept {
    try {
        // Only an accepted request buys the connection more time; failures
        // and silence do not.
        auto closeAt = FrameSocket::Clock::now() + m_limits.idleTimeout;
        for (;;) {
            // Declared first, so given back last: once the request is gone.
            InFlightBytes::Holding holding(m_inFlight, uid);
            auto received = socket.Receive(closeAt, m_limits.frameTimeout,
                                           [&holding](std::size_t size) { return holding.GrowTo(size); });
            if (received.status == FrameSocket::Status::Closed ||
                received.status == FrameSocket::Status::TimedOut ||
                received.status == FrameSocket::Status::Failed) {
                return;
            }
            bool keepOpen = false;
            Protocol::Reply reply;
            try {
                if (received.status == FrameSocket::Status::NoRoom) {
                    // The rest of the frame is not read: the stream ends here.
                    reply = m_handler.Busy(peerOf(credentialsOf(socket.Fd())), holding.Shortage());
                } else {
                    reply = answer(socket, received, keepOpen);
                }
            } catch (...) {
                // Whatever the handler did not foresee (out of memory, a host
                // failure): the client still gets an answer, and the connection
                // ends since its state is no longer known.
                std::fprintf(stderr, "standard-regwriter: a request failed: %s\n",
                             CommandSupport::FailureText().c_str());
                reply = Protocol::Reply{System::Win32::E_FAIL, Protocol::ErrorKind::WriteFailed,
                                        u"the request could not be served"};
                keepOpen = false;
            }
            if (reply.error == Protocol::ErrorKind::None) {
                closeAt = FrameSocket::Clock::now() + m_limits.idleTimeout;
            }
            const bool sent =
                socket.Send(Protocol::EncodeReply(reply), FrameSocket::Clock::now() + m_limits.frameTimeout);
            if (!sent || !keepOpen) {
                return;
            }
        }
    } catch (...) {
        std::fprintf(stderr, "standard-regwriter: connection ended: %s\n",
                     CommandSupport::FailureText().c_str());
    }
}

Protocol::Reply WriterService::answer(const FrameSocket& socket, FrameSocket::Received& received,
                                      bool& keepOpen) {
    // Asked per request: the kernel's answer, never what the client claims.
    const Peer peer = peerOf(credentialsOf(socket.Fd()));
    switch (received.status) {
    case FrameSocket::Status::Frame: {
        keepOpen = true; // the framing is intact whatever the body held
        auto request = Protocol::DecodeRequest(received.body);
        received.body = {}; // a large value need not be held twice
        return request.message ? m_handler.Handle(peer, std::move(*request.message))
                               : m_handler.Malformed(peer, request.error);
    }
    case FrameSocket::Status::BadHeader:
        return m_handler.Malformed(peer, "the frame length is out of bounds");
    default:
        return m_handler.Malformed(peer, "the connection closed inside a frame");
    }
}

const char* WriterService::turnAwayReason(std::uint32_t uid) const {
    std::size_t open = 0;
    std::size_t ofUser = 0;
    for (const auto& connection : m_connections) {
        if (!connection->finished.load()) {
            ++open;
            ofUser += connection->uid == uid ? 1 : 0;
        }
    }
    if (ofUser >= m_limits.maxConnectionsPerUser) {
        return "this user has as many connections open as the service serves for one user";
    }
    if (open >= m_limits.maxConnections) {
        return "the service has as many connections open as it serves";
    }
    return nullptr;
}

void WriterService::reapFinished() {
    for (auto it = m_connections.begin(); it != m_connections.end();) {
        if ((*it)->finished.load()) {
            (*it)->thread.join();
            it = m_connections.erase(it);
        } else {
            ++it;
        }
    }
}

void WriterService::stopAll() {
    for (auto& connection : m_connections) {
        shutdown(connection->socket.Fd(), SHUT_RDWR);
    }
    for (auto& connection : m_connections) {
        if (connection->thread.joinable()) {
            connection->thread.join();
        }
    }
    m_connections.clear();
}

void WriterService::accept() {
    const int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            // Out of descriptors: give finishing connections a moment
            // instead of spinning on a listener that stays readable.
            std::perror("standard-regwriter: accept");
            poll(nullptr, 0, 100);
        }
        return;
    }
    FrameSocket accepted{System::Host::FileDescriptor(fd)};
    const ucred credentials = credentialsOf(fd);
    const Peer peer = peerOf(credentials);
    if (const char* reason = turnAwayReason(credentials.uid)) {
        // Answered before any request: the client reads it when its send fails
        // or in place of its reply. Closed with accepted.
        const auto reply = m_handler.Busy(peer, reason);
        accepted.Send(Protocol::EncodeReply(reply), FrameSocket::Clock::now() + kTurnAwaySendTime);
        return;
    }
    // Out of memory or threads, this client is turned away and the others
    // are served on.
    try {
        m_connections.push_back(std::make_unique<Connection>(std::move(accepted), credentials.uid));
        Connection& started = *m_connections.back();
        try {
            started.thread = std::thread([this, &started] {
                serve(started.socket, started.uid);
                // The descriptor stays open until the thread is joined; the
                // client must see the end now, not when the connection is reaped.
                shutdown(started.socket.Fd(), SHUT_RDWR);
                started.finished.store(true);
            });
        } catch (...) {
            m_connections.pop_back();
            throw;
        }
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "standard-regwriter: cannot serve a connection: %s\n", failure.what());
    }
}

void WriterService::Run(int stopFd) {
    std::array<pollfd, 2> watched{pollfd{m_listenFd, POLLIN, 0}, pollfd{stopFd, POLLIN, 0}};
    auto nextFlush = std::chrono::steady_clock::now();
    for (;;) {
        const int ready = poll(watched.data(), watched.size(), kReapIntervalMs);
        if (ready < 0 && errno != EINTR) {
            std::perror("standard-regwriter: poll");
            break;
        }
        if (ready > 0 && watched[1].revents != 0) {
            break;
        }
        reapFinished();
        if (std::chrono::steady_clock::now() >= nextFlush) {
            m_handler.FlushAudit();
            nextFlush = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReapIntervalMs);
        }
        if (ready > 0 && (watched[0].revents & POLLIN) != 0) {
            accept();
        }
    }
    stopAll();
    m_handler.FlushAudit(true);
}

} // namespace Halden::Qm::Standard::RegWriter
