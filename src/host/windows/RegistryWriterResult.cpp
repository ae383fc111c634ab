#include "host/windows/RegistryWriterResult.h"

#include <optional>

#include "host/RegistryWriterClient.h"

namespace Halden::Qm::System::Host {

namespace {

// Per thread, as GetLastError is: a write reports to the thread that made it.
thread_local std::optional<Win32::HRESULT> t_lastResult;

} // namespace

void Windows::RecordRegistryWriterResult(Win32::HRESULT result) noexcept { t_lastResult = result; }

std::optional<Win32::HRESULT> LastRegistryWriterResult() noexcept { return t_lastResult; }

void ClearLastRegistryWriterResult() noexcept { t_lastResult.reset(); }

} // namespace Halden::Qm::System::Host
