#pragma once

#include <windows.h>

#include <memory>
#include <string_view>

#include "host/RegistryWriterClient.h"
#include "host/windows/ComPointers.h"
#include "host/windows/RegistryWriterInterface.h"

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
class ComRegistryWriter final : public Host::IQmRsRegistryWriter {
public:
    // server must not be empty.
    explicit ComRegistryWriter(ComPointer<Windows::IQmRsRegistryWriter> server) noexcept;

    Win32::HRESULT CreateLocalMachineKey(std::u16string_view keyPath) override;
    Win32::HRESULT SetLocalMachineValue(std::u16string_view keyPath, std::u16string_view valueName,
                                        const Variant& value) override;
    Win32::HRESULT CreateClassesRootKey(std::u16string_view keyPath) override;
    Win32::HRESULT SetClassesRootValue(std::u16string_view keyPath, std::u16string_view valueName,
                                       const Variant& value) override;

private:
    ComPointer<Windows::IQmRsRegistryWriter> m_server;
};

// Activates the writer's local server (CoCreateInstance of
// CLSID_QmRsRegistryWriter, CLSCTX_LOCAL_SERVER). COM is the caller's to
// initialise: in a thread without it, or when no server is registered or
// starts, there is no writer (null). The object's calls must come from the
// activating thread's apartment, and it must be dropped before that thread
// leaves COM.
std::shared_ptr<Host::IQmRsRegistryWriter> ConnectComRegistryWriter();

} // namespace Halden::Qm::System::Host::Windows
