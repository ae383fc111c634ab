#include "host/RegistryWriterClient.h"

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <utility>

#include "host/HostError.h"
#include "host/RegistryWriterProtocol.h"
#include "host/linux/FrameSocket.h"
#include "host/linux/LinuxEnvironment.h"

namespace Halden::Qm::System::Host {

namespace {

thread_local std::optional<Win32::HRESULT> t_lastResult;

using WriterProtocol::Operation;
using WriterProtocol::Request;

// The busy answer a service sent before closing, if that is what arrived.
std::optional<Win32::HRESULT> busyReply(const FrameSocket::Received& received) {
    if (received.status != FrameSocket::Status::Frame) {
        return std::nullopt;
    }
    const auto reply = WriterProtocol::DecodeReply(received.body);
    if (!reply.message || reply.message->error != WriterProtocol::ErrorKind::Busy) {
        return std::nullopt;
    }
    return WriterProtocol::ResultOf(*reply.message);
}

// The writer as a connection to the service. The connection is kept for the
// object's life and opened afresh when the service closed it.
class SocketRegistryWriter final : public IQmRsRegistryWriter {
public:
    SocketRegistryWriter(std::filesystem::path socketPath, std::chrono::milliseconds timeout,
                         FrameSocket socket)
        : m_socketPath(std::move(socketPath)), m_timeout(timeout), m_socket(std::move(socket)) {}

    Win32::HRESULT CreateLocalMachineKey(std::u16string_view keyPath) override {
        return call(Operation::CreateLocalMachineKey, keyPath, {}, Variant{});
    }
    Win32::HRESULT SetLocalMachineValue(std::u16string_view keyPath, std::u16string_view valueName,
                                        const Variant& value) override {
        return call(Operation::SetLocalMachineValue, keyPath, valueName, value);
    }
    Win32::HRESULT CreateClassesRootKey(std::u16string_view keyPath) override {
        return call(Operation::CreateClassesRootKey, keyPath, {}, Variant{});
    }
    Win32::HRESULT SetClassesRootValue(std::u16string_view keyPath, std::u16string_view valueName,
                                       const Variant& value) override {
        return call(Operation::SetClassesRootValue, keyPath, valueName, value);
    }

private:
    Win32::HRESULT call(Operation operation, std::u16string_view keyPath, std::u16string_view valueName,
                        const Variant& value);
    Win32::HRESULT exchange(Operation operation, std::u16string_view keyPath, std::u16string_view valueName,
                            const Variant& value);

    std::filesystem::path m_socketPath;
    std::chrono::milliseconds m_timeout;
    std::mutex m_mutex;
    std::optional<FrameSocket> m_socket;
};

Win32::HRESULT SocketRegistryWriter::call(Operation operation, std::u16string_view keyPath,
                                          std::u16string_view valueName, const Variant& value) {
    const Win32::HRESULT result = exchange(operation, keyPath, valueName, value);
    t_lastResult = result;
    return result;
}

Win32::HRESULT SocketRegistryWriter::exchange(Operation operation, std::u16string_view keyPath,
                                              std::u16string_view valueName, const Variant& value) {
    const auto frame = WriterProtocol::EncodeRequest(
        Request{operation, std::u16string(keyPath), std::u16string(valueName), value});
    if (!frame) {
        return E_INVALIDARG;
    }
    std::lock_guard lock(m_mutex);
    // A connection that the service closed (idle, or restarted) is opened once
    // more and the request sent again: every call only makes a key exist or a
    // value hold what it is given, so a repeat does no harm. A timeout is not
    // repeated; the service is there but stuck.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!m_socket) {
            m_socket = FrameSocket::Connect(m_socketPath, m_timeout);
            if (!m_socket) {
                return RPC_E_DISCONNECTED;
            }
        }
        const auto deadline = FrameSocket::Clock::now() + m_timeout;
        if (!m_socket->Send(*frame, deadline)) {
            // A service that turned the connection away (too many of this
            // user's) said so before it closed; that answer is kept.
            const auto early = m_socket->Receive(FrameSocket::Clock::now(), m_timeout);
            m_socket.reset();
            if (const auto busy = busyReply(early)) {
                return *busy;
            }
            continue;
        }
        auto received = m_socket->Receive(deadline, m_timeout);
        if (received.status == FrameSocket::Status::Frame) {
            const auto reply = WriterProtocol::DecodeReply(received.body);
            if (!reply.message) {
                m_socket.reset(); // a peer that speaks something else
                return Win32::E_FAIL;
            }
            if (reply.message->error == WriterProtocol::ErrorKind::Busy) {
                m_socket.reset(); // the service may close a connection it answers so
            }
            return WriterProtocol::ResultOf(*reply.message);
        }
        m_socket.reset();
        if (received.status == FrameSocket::Status::TimedOut) {
            return RPC_E_TIMEOUT;
        }
    }
    return RPC_E_DISCONNECTED;
}

} // namespace

std::shared_ptr<IQmRsRegistryWriter> CreateRegistryWriter() {
    auto writer = Environment::Current().ConnectRegistryWriter();
    t_lastResult = writer ? Win32::S_OK : RPC_E_DISCONNECTED;
    return writer;
}

std::optional<Win32::HRESULT> LastRegistryWriterResult() noexcept { return t_lastResult; }

void ClearLastRegistryWriterResult() noexcept { t_lastResult.reset(); }

std::filesystem::path LinuxEnvironment::RegistryWriterSocket() {
    return Environment::Current().Prefix() / WriterProtocol::kSocketName;
}

std::shared_ptr<IQmRsRegistryWriter> LinuxEnvironment::ConnectRegistryWriter() {
    Environment& environment = Environment::Current();
    std::filesystem::path socketPath;
    try {
        socketPath = environment.RegistryWriterSocket();
    } catch (const HostError&) {
        return nullptr; // no prefix, so no service either
    }
    const auto timeout = environment.RegistryWriterTimeout();
    auto socket = FrameSocket::Connect(socketPath, timeout);
    if (!socket) {
        return nullptr;
    }
    return std::make_shared<SocketRegistryWriter>(std::move(socketPath), timeout, std::move(*socket));
}

} // namespace Halden::Qm::System::Host
