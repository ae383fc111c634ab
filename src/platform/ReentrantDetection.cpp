#include "Standard/StandardTool.h"

#include <atomic>
#include <cstdint>

#include "host/Thread.h"
#include "platform/ReentrantState.h"

namespace Halden::Qm::Standard {

namespace {

// Process-wide guard state. No lock and no read-modify-write: only the owner
// thread changes the depth. The atomics are plain loads and stores that keep
// other threads' reads of the owner id well defined.
std::atomic<std::uint32_t> g_ownerThreadId{0};
std::atomic<std::uint32_t> g_depth{0};

bool isOwnerThread() noexcept {
    return g_ownerThreadId.load(std::memory_order_relaxed) == System::Host::CurrentThreadId();
}

} // namespace

void StandardTool::ReentrantDetection::Init() {
    g_ownerThreadId.store(System::Host::CurrentThreadId(), std::memory_order_relaxed);
}

StandardTool::ReentrantDetection::ReentrantDetection() {
    if (g_ownerThreadId.load(std::memory_order_relaxed) == 0) {
        g_ownerThreadId.store(System::Host::CurrentThreadId(), std::memory_order_relaxed);
    }
    if (isOwnerThread()) {
        g_depth.store(g_depth.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
}

StandardTool::ReentrantDetection::~ReentrantDetection() {
    if (isOwnerThread()) {
        g_depth.store(g_depth.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    }
}

bool StandardTool::ReentrantDetection::IsInside() {
    return isOwnerThread() && g_depth.load(std::memory_order_relaxed) != 0;
}

StandardTool::ReentrantDetection::operator bool() const { return false; }

void ResetReentrantDetection() noexcept {
    g_ownerThreadId.store(0, std::memory_order_relaxed);
    g_depth.store(0, std::memory_order_relaxed);
}

} // namespace Halden::Qm::Standard
