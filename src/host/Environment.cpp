#include "host/Environment.h"

#include <atomic>
#include <new>

#include "host/LinuxEnvironment.h"

namespace Halden::Qm::System::Host {

namespace {

// The environment a ScopedEnvironment installed; null for the default.
std::atomic<Environment*> g_installed{nullptr};

// The default environment lives for the whole process: objects of other
// statics and of threads still running at exit may use it, so it is never
// destroyed (its hives hold no uncommitted work; each write is one transaction).
template <typename Value> class NeverDestroyed {
public:
    NeverDestroyed() { ::new (static_cast<void*>(m_storage)) Value(); }
    Value& Get() noexcept { return *std::launder(reinterpret_cast<Value*>(m_storage)); }

private:
    alignas(Value) unsigned char m_storage[sizeof(Value)];
};

} // namespace

Environment::~Environment() = default;

Environment& Environment::Default() noexcept {
    static NeverDestroyed<LinuxEnvironment> linux;
    return linux.Get();
}

Environment& Environment::Current() noexcept {
    Environment* installed = g_installed.load(std::memory_order_acquire);
    return installed != nullptr ? *installed : Default();
}

ScopedEnvironment::ScopedEnvironment(Environment& environment) noexcept
    : m_previous(g_installed.exchange(&environment, std::memory_order_acq_rel)) {}

ScopedEnvironment::~ScopedEnvironment() { g_installed.store(m_previous, std::memory_order_release); }

} // namespace Halden::Qm::System::Host
