#include "host/Thread.h"

#include <unistd.h>

#include "host/Environment.h"

namespace Halden::Qm::System::Host {

std::uint32_t CurrentThreadId() noexcept {
    try {
        return Environment::Current().CurrentThreadId();
    } catch (...) {
        // An environment that cannot answer: the kernel's own number still
        // tells the threads apart.
        return static_cast<std::uint32_t>(::gettid());
    }
}

} // namespace Halden::Qm::System::Host
