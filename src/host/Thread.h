#pragma once

#include <cstdint>

namespace Halden::Qm::System::Host {

// The kernel's identifier of the calling thread; never 0.
std::uint32_t CurrentThreadId() noexcept;

} // namespace Halden::Qm::System::Host
