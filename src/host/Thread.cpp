/*
 * Gives the calling thread's kernel thread id, narrowed to 32 bits.
 */
#include "host/Thread.h"

#include <unistd.h>

namespace Halden::Qm::System::Host {

std::uint32_t CurrentThreadId() noexcept { return static_cast<std::uint32_t>(gettid()); }

} // namespace Halden::Qm::System::Host
