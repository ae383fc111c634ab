#include "platform/VersionCache.h"

#include <atomic>

#include "host/SystemInfo.h"

namespace Halden::Qm::Standard {

namespace {

// Filled without a lock: concurrent first uses store the same values. Plain
// loads and stores, atomic only so that the flag publishes the values it guards.
struct VersionCache {
    std::atomic<bool> filled{false};
    std::atomic<std::uint32_t> major{0};
    std::atomic<std::uint32_t> minor{0};
    std::atomic<std::uint32_t> build{0};
    std::atomic<std::uint32_t> platform{0};
};

VersionCache g_versionCache;

} // namespace

CachedOsVersion GetCachedOsVersion() noexcept {
    VersionCache& cache = g_versionCache;
    if (!cache.filled.load(std::memory_order_acquire)) {
        const auto version = System::Host::GetOsVersion().value_or(System::Host::OsVersion{});
        cache.major.store(version.major, std::memory_order_relaxed);
        cache.minor.store(version.minor, std::memory_order_relaxed);
        cache.build.store(version.build, std::memory_order_relaxed);
        cache.platform.store(version.platform, std::memory_order_relaxed);
        cache.filled.store(true, std::memory_order_release);
    }
    return CachedOsVersion{
        cache.major.load(std::memory_order_relaxed), cache.minor.load(std::memory_order_relaxed),
        cache.build.load(std::memory_order_relaxed), cache.platform.load(std::memory_order_relaxed)};
}

void ResetOsVersionCache() noexcept { g_versionCache.filled.store(false, std::memory_order_release); }

} // namespace Halden::Qm::Standard
