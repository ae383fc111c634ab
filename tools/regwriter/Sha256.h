#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace Halden::Qm::Standard::RegWriter {

// The SHA-256 digest of bytes. The audit log names a name it cuts short by
// it, so that two long names that differ only past the cut stay apart even
// when someone chose them to collide.
std::array<std::uint8_t, 32> Sha256(std::span<const std::uint8_t> bytes);

} // namespace Halden::Qm::Standard::RegWriter
