#include "host/Thread.h"

#include <windows.h>

namespace Halden::Qm::System::Host {

std::uint32_t CurrentThreadId() noexcept {
    // Thread ids are never 0 on Windows; the id is reused only after the
    // thread and every handle to it are gone.
    return static_cast<std::uint32_t>(::GetCurrentThreadId());
}

} // namespace Halden::Qm::System::Host
