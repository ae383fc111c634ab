#pragma once

#include <windows.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string_view>

#include "host/RegistryWriterClient.h"
#include "host/windows/ComPointers.h"
#include "host/windows/RegistryWriterInterface.h"
#include "host/windows/WriterCarrier.h"

namespace Halden::Qm::System::Host::Windows {

// The library's registry writer over the writer's COM interface. Each call
// passes newly allocated BSTRs of the key path and value name (every unit,
// embedded NULs kept) and the value as a VARIANT, frees them after the call
// and returns the server's HRESULT. A string that cannot be allocated fails
// the call with E_OUTOFMEMORY before anything is sent (a null BSTR would be
// the empty path, the root key); a value that cannot be built goes as
// VT_ERROR with E_OUTOFMEMORY, as the library's argument builder does; a
// variant type the contract does not know is E_INVALIDARG, not sent. Each
// call's result becomes the thread's LastRegistryWriterResult.
//
// The server is activated and called on a carrier thread in the
// multithreaded apartment (WriterCarrier.h), the caller waiting at most the
// environment's RegistryWriterTimeout, read for each call: a call that does
// not answer in time is RPC_E_TIMEOUT and is left to its thread, and the next
// call activates the server again on a new carrier. Calls of one writer are
// made one at a time, from any thread.
class ComRegistryWriter final : public Host::IQmRsRegistryWriter {
public:
    // Not connected: Connect activates the server.
    ComRegistryWriter();
    // Over a server already made (it may be called from any thread).
    explicit ComRegistryWriter(ComPointer<Windows::IQmRsRegistryWriter> server);
    ~ComRegistryWriter() override;
    ComRegistryWriter(const ComRegistryWriter&) = delete;
    ComRegistryWriter& operator=(const ComRegistryWriter&) = delete;

    // Activates the server unless the writer holds one: what activation
    // answered, RPC_E_TIMEOUT when it did not answer in time.
    HRESULT Connect();

    Win32::HRESULT CreateLocalMachineKey(std::u16string_view keyPath) override;
    Win32::HRESULT SetLocalMachineValue(std::u16string_view keyPath, std::u16string_view valueName,
                                        const Variant& value) override;
    Win32::HRESULT CreateClassesRootKey(std::u16string_view keyPath) override;
    Win32::HRESULT SetClassesRootValue(std::u16string_view keyPath, std::u16string_view valueName,
                                       const Variant& value) override;

private:
    HRESULT connected();
    Win32::HRESULT call(const WriterCarrier::Work& work, HRESULT made);

    std::mutex m_calls;
    std::chrono::milliseconds m_limit;
    std::unique_ptr<WriterCarrier> m_carrier;
};

// Activates the writer's local server (CoCreateInstance of
// CLSID_QmRsRegistryWriter, CLSCTX_LOCAL_SERVER) on a carrier thread. COM is
// still the caller's to initialise: in a thread outside every apartment
// (CoGetApartmentType fails, or before Windows 7 COM is not initialised
// there), or when no server is registered, starts or
// answers within the environment's RegistryWriterTimeout, there is no writer
// (null). The object may be used and dropped from any thread.
std::shared_ptr<Host::IQmRsRegistryWriter> ConnectComRegistryWriter();

} // namespace Halden::Qm::System::Host::Windows
