#pragma once

#include <vector>

namespace Halden::Qm::Standard {

// The letters of the machine's drives in enumeration order (A to Z); none when
// the host cannot list them.
std::vector<char16_t> logicalDrives() noexcept;

} // namespace Halden::Qm::Standard
