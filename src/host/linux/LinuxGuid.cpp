#include <uuid/uuid.h>

#include <algorithm>

#include "host/linux/LinuxEnvironment.h"

namespace Halden::Qm::System::Host {

std::array<std::uint8_t, 16> LinuxEnvironment::NewGuid() {
    // Random (version 4), as Windows makes them; libuuid reads the kernel's
    // random source. Its bytes are in the order of the text, which is how a
    // Windows GUID's fields print too.
    uuid_t made{};
    uuid_generate_random(made);
    std::array<std::uint8_t, 16> guid{};
    std::copy(std::begin(made), std::end(made), guid.begin());
    return guid;
}

} // namespace Halden::Qm::System::Host
