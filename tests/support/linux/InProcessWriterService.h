/*
 * Runs the registry writer service on a background thread of the test process, bound to a socket
 * path the test picks. The constructor binds the listener and builds the handler with the default
 * key policy. It then builds the service on the listener's descriptor and opens a close-on-exec
 * pipe whose read end goes to Run as its stop descriptor. The destructor writes one byte to the
 * write end and joins the thread, so the service stops before any member it uses is destroyed.
 */
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <thread>

#include "AuditLog.h"
#include "KeyPolicy.h"
#include "ListenSocket.h"
#include "RequestHandler.h"
#include "WriterService.h"
#include "host/linux/FileDescriptor.h"

namespace Halden::Qm::Testing {

// The registry writer service's pieces on a socket of the test's prefix,
// served on a thread of the test's process until the object goes.
class InProcessWriterService {
public:
    InProcessWriterService(const std::filesystem::path& socket, Standard::RegWriter::AuditLog& audit,
                           Standard::RegWriter::ServiceLimits limits = {},
                           Standard::RegWriter::WriteLimits writeLimits = {})
        : m_listener(Standard::RegWriter::ListenSocket::Bind(socket)),
          m_handler(Standard::RegWriter::KeyPolicy::Default(), audit, writeLimits),
          m_service(m_listener->Fd(), m_handler, limits) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe2 failed");
        }
        m_stopRead = System::Host::FileDescriptor(ends[0]);
        m_stopWrite = System::Host::FileDescriptor(ends[1]);
        m_thread = std::thread([this] { m_service.Run(m_stopRead.Get()); });
    }
    ~InProcessWriterService() {
        const char stop = 's';
        (void)!write(m_stopWrite.Get(), &stop, 1);
        m_thread.join();
    }
    InProcessWriterService(const InProcessWriterService&) = delete;
    InProcessWriterService& operator=(const InProcessWriterService&) = delete;

    std::size_t RequestBytesHeldBy(std::uint32_t uid) const { return m_service.RequestBytesHeldBy(uid); }

private:
    // Declaration order matters here. m_service is built from the listener's descriptor and from
    // m_handler, so both must be declared, and therefore built, before it.
    std::unique_ptr<Standard::RegWriter::ListenSocket> m_listener;
    Standard::RegWriter::RequestHandler m_handler;
    Standard::RegWriter::WriterService m_service;
    System::Host::FileDescriptor m_stopRead;
    System::Host::FileDescriptor m_stopWrite;
    std::thread m_thread;
};

} // namespace Halden::Qm::Testing
