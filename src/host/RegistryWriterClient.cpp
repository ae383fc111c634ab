#include "host/RegistryWriterClient.h"

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <utility>

#include "System/Exception.h"
#include "host/FrameSocket.h"
#include "host/Prefix.h"
#include "host/RegistryWriterProtocol.h"

namespace Halden::Qm::System::Host {

namespace {

using WriterProtocol::Operation;
using WriterProtocol::Request;

// Every wait of a call (connect, send, reply) ends after this long, so a hung
// service costs a caller seconds, not its life.
constexpr std::chrono::milliseconds kCallTimeout{10'000};

// The writer as a connection to the service. The connection is kept for the
// object's life and opened afresh when the service closed it.
class SocketRegistryWriter final : public IQmRsRegistryWriter {
public:
    SocketRegistryWriter(std::filesystem::path socketPath, FrameSocket socket)
        : m_socketPath(std::move(socketPath)), m_socket(std::move(socket)) {}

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

    std::filesystem::path m_socketPath;
    std::mutex m_mutex;
    std::optional<FrameSocket> m_socket;
};

Win32::HRESULT SocketRegistryWriter::call(Operation operation, std::u16string_view keyPath,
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
            m_socket = FrameSocket::Connect(m_socketPath, kCallTimeout);
            if (!m_socket) {
                return RPC_E_DISCONNECTED;
            }
        }
        const auto deadline = FrameSocket::Clock::now() + kCallTimeout;
        if (!m_socket->Send(*frame, deadline)) {
            m_socket.reset();
            continue;
        }
        auto received = m_socket->Receive(deadline, kCallTimeout);
        if (received.status == FrameSocket::Status::Frame) {
            const auto reply = WriterProtocol::DecodeReply(received.body);
            if (reply.message) {
                return reply.message->result;
            }
            m_socket.reset(); // a peer that speaks something else
            return Win32::E_FAIL;
        }
        m_socket.reset();
        if (received.status == FrameSocket::Status::TimedOut) {
            return RPC_E_TIMEOUT;
        }
    }
    return RPC_E_DISCONNECTED;
}

std::shared_ptr<IQmRsRegistryWriter> connectToService() {
    std::filesystem::path socketPath;
    try {
        socketPath = Prefix() / WriterProtocol::kSocketName;
    } catch (const Exception&) {
        return nullptr; // no prefix, so no service either
    }
    auto socket = FrameSocket::Connect(socketPath, kCallTimeout);
    if (!socket) {
        return nullptr;
    }
    return std::make_shared<SocketRegistryWriter>(std::move(socketPath), std::move(*socket));
}

// The factory a test installed; empty for the service connection.
struct InstalledFactory {
    std::mutex mutex;
    ScopedRegistryWriterFactory::Factory factory;
};

InstalledFactory& installedFactory() {
    static InstalledFactory installed;
    return installed;
}

} // namespace

std::shared_ptr<IQmRsRegistryWriter> CreateRegistryWriter() {
    ScopedRegistryWriterFactory::Factory factory;
    {
        auto& installed = installedFactory();
        std::lock_guard lock(installed.mutex);
        factory = installed.factory;
    }
    return factory ? factory() : connectToService();
}

ScopedRegistryWriterFactory::ScopedRegistryWriterFactory(Factory factory) {
    auto& installed = installedFactory();
    std::lock_guard lock(installed.mutex);
    m_previous = std::exchange(installed.factory, std::move(factory));
}

ScopedRegistryWriterFactory::~ScopedRegistryWriterFactory() {
    auto& installed = installedFactory();
    std::lock_guard lock(installed.mutex);
    installed.factory = std::move(m_previous);
}

} // namespace Halden::Qm::System::Host
