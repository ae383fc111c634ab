/*
 * Accepts connections in Run's poll loop and serves each on its own thread: serve receives a
 * frame, asks the handler for a reply, and sends it back until the connection ends. Only the
 * accepting thread touches m_connections. Each connection's thread shuts its socket down and then
 * sets finished, and reapFinished joins and erases the finished ones. stopAll shuts every socket
 * down so that blocked receives return, then joins each thread. Run calls stopAll when the stop
 * descriptor becomes readable or poll fails.
 */
#include "WriterService.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <system_error>

namespace Halden::Qm::Standard::RegWriter {

namespace {

namespace Protocol = System::Host::WriterProtocol;
using System::Host::FrameSocket;

// The poll timeout: with no traffic at all, finished connections are still reaped about every 5000
// ms.
constexpr int kReapIntervalMs = 5000;

// The uid and pid come from the kernel through SO_PEERCRED on the connected socket, not from
// anything the client sends.
Peer peerOf(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        // Unknown peers are recorded as uid -1 (the "no user" id), pid 0.
        return Peer{static_cast<std::uint32_t>(-1), 0};
    }
    return Peer{credentials.uid, credentials.pid};
}

} // namespace

WriterService::~WriterService() { stopAll(); }

void WriterService::serve(FrameSocket& socket) {
    // Any std::exception from receiving, decoding, the handler or sending ends only this
    // connection. The thread's lambda then still shuts the socket down and marks it finished.
    try {
        for (;;) {
            // The idle deadline is counted from now on each pass, so every reply sent restarts it.
            // frameTimeout bounds a frame once it has begun.
            auto received =
                socket.Receive(FrameSocket::Clock::now() + m_limits.idleTimeout, m_limits.frameTimeout);
            // Asked per request: the kernel's answer, never what the client claims.
            const Peer peer = peerOf(socket.Fd());
            Protocol::Reply reply;
            bool keepOpen = false;
            switch (received.status) {
            case FrameSocket::Status::Frame: {
                const auto request = Protocol::DecodeRequest(received.body);
                // A body that decodes goes to Handle; one that does not goes to Malformed with the
                // decoder's error text.
                reply = request.message ? m_handler.Handle(peer, *request.message)
                                        : m_handler.Malformed(peer, request.error);
                keepOpen = true; // the framing is intact whatever the body held
                break;
            }
            // BadHeader and Truncated leave keepOpen false. The error reply is sent and then the
            // loop returns, since the stream's position in the framing is lost.
            case FrameSocket::Status::BadHeader:
                reply = m_handler.Malformed(peer, "the frame length is out of bounds");
                break;
            case FrameSocket::Status::Truncated:
                reply = m_handler.Malformed(peer, "the connection closed inside a frame");
                break;
            // There is nothing to answer here, so the thread returns without sending a reply.
            case FrameSocket::Status::Closed:
            case FrameSocket::Status::TimedOut:
            case FrameSocket::Status::Failed:
                return;
            }
            const bool sent =
                socket.Send(Protocol::EncodeReply(reply), FrameSocket::Clock::now() + m_limits.frameTimeout);
            // A reply that could not be sent, or a connection that cannot go on, ends the loop.
            if (!sent || !keepOpen) {
                return;
            }
        }
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "standard-regwriter: connection ended: %s\n", failure.what());
    }
}

// Erasing destroys the Connection and closes its socket only after the join. Until then the
// descriptor cannot be reused, so a shutdown elsewhere never reaches another file.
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

// All sockets are shut down before any join, so threads blocked on Receive all wake at once
// instead of one join waiting out each idle timeout.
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

void WriterService::Run(int stopFd) {
    // Index 0 is the listening socket and index 1 is the stop descriptor.
    std::array<pollfd, 2> watched{pollfd{m_listenFd, POLLIN, 0}, pollfd{stopFd, POLLIN, 0}};
    for (;;) {
        const int ready = poll(watched.data(), watched.size(), kReapIntervalMs);
        // EINTR is not an error: ready is then negative, so the loop only reaps and polls again.
        if (ready < 0 && errno != EINTR) {
            std::perror("standard-regwriter: poll");
            break;
        }
        // Stop is checked before accepting, so a connection pending at the same moment is not
        // taken. Any event on the stop descriptor, POLLHUP included, counts.
        if (ready > 0 && watched[1].revents != 0) {
            break;
        }
        reapFinished();
        if (ready <= 0 || (watched[0].revents & POLLIN) == 0) {
            continue;
        }
        const int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors: give finishing connections a moment
                // instead of spinning on a listener that stays readable.
                std::perror("standard-regwriter: accept");
                poll(nullptr, 0, 100);
            }
            continue;
        }
        FrameSocket accepted(fd);
        // With maxConnections at 128 and 128 entries listed, the next client is accepted and then
        // closed without a reply when accepted leaves scope.
        if (m_connections.size() >= m_limits.maxConnections) {
            std::fprintf(stderr, "standard-regwriter: %zu connections open; refusing another\n",
                         m_connections.size());
            continue; // closed with accepted
        }
        // Each Connection lives on the heap in a list, so its address stays fixed for the
        // reference the thread captures.
        auto connection = std::make_unique<Connection>(std::move(accepted));
        Connection& started = *connection;
        m_connections.push_back(std::move(connection));
        try {
            started.thread = std::thread([this, &started] {
                serve(started.socket);
                // The descriptor stays open until the thread is joined; the
                // client must see the end now, not when the connection is reaped.
                shutdown(started.socket.Fd(), SHUT_RDWR);
                started.finished.store(true);
            });
        } catch (const std::system_error& failure) {
            std::fprintf(stderr, "standard-regwriter: cannot start a connection thread: %s\n",
                         failure.what());
            // The entry that failed to start is the last one pushed. Removing it closes its
            // socket, and no thread refers to it.
            m_connections.pop_back();
        }
    }
    // Every connection ends before Run returns, whatever ended the loop.
    stopAll();
}

} // namespace Halden::Qm::Standard::RegWriter
