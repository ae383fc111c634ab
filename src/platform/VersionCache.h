#pragma once

#include <cstdint>

namespace Halden::Qm::Standard {

// The operating-system version as the library keeps it: read from the host
// once per process, on first use. A failed read leaves zeros.
struct CachedOsVersion {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t build = 0;
    std::uint32_t platform = 0;
};

constexpr std::uint32_t kPlatformWin32Nt = 2;

// Fills the cache when it is not filled yet and returns its values.
CachedOsVersion GetCachedOsVersion() noexcept;

// Empties the cache so that the next use reads the host again (tests that pin
// another version).
void ResetOsVersionCache() noexcept;

} // namespace Halden::Qm::Standard
