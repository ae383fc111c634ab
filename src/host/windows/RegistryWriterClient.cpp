#include "host/RegistryWriterClient.h"

#include "host/Environment.h"
#include "host/windows/RegistryWriterResult.h"

namespace Halden::Qm::System::Host {

namespace {

// What activation reports when no server answers (RPC_E_DISCONNECTED).
constexpr auto kNoServer = static_cast<Win32::HRESULT>(0x80010108U);

} // namespace

std::shared_ptr<IQmRsRegistryWriter> CreateRegistryWriter() {
    auto writer = Environment::Current().ConnectRegistryWriter();
    Windows::RecordRegistryWriterResult(writer ? Win32::HRESULT{0} : kNoServer);
    return writer;
}

} // namespace Halden::Qm::System::Host
