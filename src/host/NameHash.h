#pragma once

#include <cstdint>
#include <string_view>

namespace Halden::Qm::System::Host {

// A well-spread 64-bit hash of a kernel object's name (its UTF-16 units):
// FNV-1a over the units' bytes, then mixed. Both backends' named mutexes
// place a name by it, so a name lands in the same place on every build.
inline std::uint64_t HashOfName(std::u16string_view name) noexcept {
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char16_t unit : name) {
        hash = (hash ^ (unit & 0xFFU)) * 1099511628211ULL;
        hash = (hash ^ (unit >> 8)) * 1099511628211ULL;
    }
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdULL;
    hash ^= hash >> 33;
    hash *= 0xc4ceb9fe1a85ec53ULL;
    return hash ^ (hash >> 33);
}

} // namespace Halden::Qm::System::Host
