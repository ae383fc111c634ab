#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "System/Win32/Types.h"
#include "host/ComTypes.h"

namespace Halden::Qm::System::Host {

// The registry writer: an out-of-process service that performs machine-hive
// writes for processes without the right to make them. Every call returns an
// HRESULT (S_OK, or a failure such as E_ACCESSDENIED when the service refused).
class IQmRsRegistryWriter {
public:
    virtual ~IQmRsRegistryWriter() = default;
    virtual Win32::HRESULT CreateLocalMachineKey(std::u16string_view keyPath) = 0;
    virtual Win32::HRESULT SetLocalMachineValue(std::u16string_view keyPath, std::u16string_view valueName,
                                                const Variant& value) = 0;
    virtual Win32::HRESULT CreateClassesRootKey(std::u16string_view keyPath) = 0;
    virtual Win32::HRESULT SetClassesRootValue(std::u16string_view keyPath, std::u16string_view valueName,
                                               const Variant& value) = 0;
};

// Activation of the writer (class {CFFF4831-546C-4FC1-BF11-EBF95970EE0F}, local
// server) through the environment in force: a connection to the service's
// socket in the prefix. Null when no service answers there.
std::shared_ptr<IQmRsRegistryWriter> CreateRegistryWriter();

// What the calling thread's last activation or call of the service's writer
// came to, as GetLastError keeps a thread's last failure: S_OK, the failure a
// call returned, or RPC_E_DISCONNECTED when activation found no service.
// Nothing when the thread made neither since ClearLastRegistryWriterResult.
std::optional<Win32::HRESULT> LastRegistryWriterResult() noexcept;
void ClearLastRegistryWriterResult() noexcept;

} // namespace Halden::Qm::System::Host
