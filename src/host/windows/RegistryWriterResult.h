#pragma once

#include "System/Win32/Types.h"

namespace Halden::Qm::System::Host::Windows {

// Keeps what the calling thread's activation of the registry writer, or its
// last call through the COM writer, came to: what LastRegistryWriterResult
// answers (host/RegistryWriterClient.h).
void RecordRegistryWriterResult(Win32::HRESULT result) noexcept;

} // namespace Halden::Qm::System::Host::Windows
