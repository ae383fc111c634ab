#include "host/RegistryWriterClient.h"

#include "host/Environment.h"

namespace Halden::Qm::System::Host {

namespace {

// What activation reports when no server answers (RPC_E_DISCONNECTED).
constexpr auto kNoServer = static_cast<Win32::HRESULT>(0x80010108U);

thread_local std::optional<Win32::HRESULT> t_lastResult;

} // namespace

std::shared_ptr<IQmRsRegistryWriter> CreateRegistryWriter() {
    auto writer = Environment::Current().ConnectRegistryWriter();
    t_lastResult = writer ? Win32::HRESULT{0} : kNoServer;
    return writer;
}

std::optional<Win32::HRESULT> LastRegistryWriterResult() noexcept { return t_lastResult; }

void ClearLastRegistryWriterResult() noexcept { t_lastResult.reset(); }

} // namespace Halden::Qm::System::Host
