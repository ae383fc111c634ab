#include "platform/VersionCache.h"

#include <atomic>

#include "host/SystemInfo.h"

namespace Halden::Qm::Standard {

namespace {

constexpr int kEmpty = 0;
constexpr int kFilling = 1;
constexpr int kFilled = 2;

// Filled without a lock by the first successful read: that reader alone stores
// the values (claiming the slot first, so two reads of a file edited in
// between never mix), and the state publishes them. A failed read is not kept,
// so a machine.toml fixed later is read by the next use.
struct VersionCache {
    std::atomic<int> state{kEmpty};
    std::atomic<std::uint32_t> major{0};
    std::atomic<std::uint32_t> minor{0};
    std::atomic<std::uint32_t> build{0};
    std::atomic<std::uint32_t> platform{0};
};

VersionCache g_versionCache;

CachedOsVersion cachedValues(const VersionCache& cache) noexcept {
    return CachedOsVersion{
        cache.major.load(std::memory_order_relaxed), cache.minor.load(std::memory_order_relaxed),
        cache.build.load(std::memory_order_relaxed), cache.platform.load(std::memory_order_relaxed)};
}

} // namespace

CachedOsVersion GetCachedOsVersion() noexcept {
    VersionCache& cache = g_versionCache;
    if (cache.state.load(std::memory_order_acquire) == kFilled) {
        return cachedValues(cache);
    }
    const auto version = System::Host::GetOsVersion();
    if (!version) {
        return CachedOsVersion{};
    }
    int expected = kEmpty;
    if (cache.state.compare_exchange_strong(expected, kFilling, std::memory_order_acquire)) {
        cache.major.store(version->major, std::memory_order_relaxed);
        cache.minor.store(version->minor, std::memory_order_relaxed);
        cache.build.store(version->build, std::memory_order_relaxed);
        cache.platform.store(version->platform, std::memory_order_relaxed);
        cache.state.store(kFilled, std::memory_order_release);
    } else if (expected == kFilled) {
        return cachedValues(cache); // another first use got there first: one answer for all
    }
    return CachedOsVersion{version->major, version->minor, version->build, version->platform};
}

void ResetOsVersionCache() noexcept { g_versionCache.state.store(kEmpty, std::memory_order_release); }

} // namespace Halden::Qm::Standard
