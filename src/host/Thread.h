#pragma once

#include <cstdint>

namespace Halden::Qm::System::Host {

// The kernel's identifier of the calling thread (gettid on Linux,
// GetCurrentThreadId on Windows); never 0.
std::uint32_t CurrentThreadId() noexcept;

} // namespace Halden::Qm::System::Host
