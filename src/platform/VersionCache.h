#pragma once

#include <cstdint>

namespace Halden::Qm::Standard {

// The operating-system version as the library keeps it: read from the host
// until a read succeeds, then kept for the life of the process. A failed read
// answers zeros and is not kept.
struct CachedOsVersion {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t build = 0;
    std::uint32_t platform = 0;
};

constexpr std::uint32_t kPlatformWin32Nt = 2;

// The kept values; when none are kept yet, reads the host and keeps a success.
CachedOsVersion GetCachedOsVersion() noexcept;

// Empties the cache so that the next use reads the host again (tests that pin
// another version).
void ResetOsVersionCache() noexcept;

} // namespace Halden::Qm::Standard
