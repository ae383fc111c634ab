/*
 * Keeps the installed environment in one atomic pointer: Current falls back to Default while it is
 * null, and each ScopedEnvironment swaps itself in, then restores what it replaced.
 */
#include "host/Environment.h"

#include <atomic>

namespace Halden::Qm::System::Host {

namespace {

// The environment a ScopedEnvironment installed; null for the default.
std::atomic<Environment*> g_installed{nullptr};

} // namespace

Environment::~Environment() = default;

Environment& Environment::Current() noexcept {
    Environment* installed = g_installed.load(std::memory_order_acquire);
    return installed != nullptr ? *installed : Default();
}

ScopedEnvironment::ScopedEnvironment(Environment& environment) noexcept
    : m_previous(g_installed.exchange(&environment, std::memory_order_acq_rel)) {}

// Putting back the saved pointer, not null, is what lets guards nest.
ScopedEnvironment::~ScopedEnvironment() { g_installed.store(m_previous, std::memory_order_release); }

} // namespace Halden::Qm::System::Host
