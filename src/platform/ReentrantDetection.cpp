#include "Standard/StandardTool.h"

#include <atomic>
#include <cstdint>

#include "host/Thread.h"
#include "platform/ReentrantState.h"

namespace Halden::Qm::Standard {

namespace {

// Process-wide guard state: the owner thread id and the depth in one word, so
// that choosing the owner and counting happen as one step. Two threads making
// the first guard at once would otherwise both take the owner slot, and the
// loser's count would never be undone.
std::atomic<std::uint64_t> g_state{0};

struct State {
    std::uint32_t owner;
    std::uint32_t depth;
};

State unpack(std::uint64_t word) noexcept {
    return State{static_cast<std::uint32_t>(word >> 32), static_cast<std::uint32_t>(word)};
}

std::uint64_t pack(State state) noexcept { return (std::uint64_t{state.owner} << 32) | state.depth; }

// Applies change to the state until no other thread changed it in between;
// change returns false to leave the state as it is.
template <typename Change> void update(Change change) noexcept {
    std::uint64_t word = g_state.load(std::memory_order_relaxed);
    while (true) {
        State state = unpack(word);
        if (!change(state)) {
            return;
        }
        if (g_state.compare_exchange_weak(word, pack(state), std::memory_order_relaxed)) {
            return;
        }
    }
}

} // namespace

void StandardTool::ReentrantDetection::Init() {
    const std::uint32_t self = System::Host::CurrentThreadId();
    update([self](State& state) {
        state.owner = self;
        return true;
    });
}

StandardTool::ReentrantDetection::ReentrantDetection() {
    const std::uint32_t self = System::Host::CurrentThreadId();
    update([self](State& state) {
        if (state.owner == 0) {
            state.owner = self;
        }
        if (state.owner != self) {
            return false;
        }
        ++state.depth;
        return true;
    });
}

StandardTool::ReentrantDetection::~ReentrantDetection() {
    const std::uint32_t self = System::Host::CurrentThreadId();
    update([self](State& state) {
        // Never below zero: a guard made before Init moved the owner here was not counted.
        if (state.owner != self || state.depth == 0) {
            return false;
        }
        --state.depth;
        return true;
    });
}

bool StandardTool::ReentrantDetection::IsInside() {
    const State state = unpack(g_state.load(std::memory_order_relaxed));
    return state.owner == System::Host::CurrentThreadId() && state.depth != 0;
}

StandardTool::ReentrantDetection::operator bool() const { return false; }

void ResetReentrantDetection() noexcept { g_state.store(0, std::memory_order_relaxed); }

} // namespace Halden::Qm::Standard
