#pragma once

#include <new>

namespace Halden::Qm::System::Host {

// A value made on first use that lives for the whole process: objects of
// other statics and of threads still running at exit may use it, so it is
// never destroyed.
template <typename Value> class NeverDestroyed {
public:
    NeverDestroyed() { ::new (static_cast<void*>(m_storage)) Value(); }
    Value& Get() noexcept { return *std::launder(reinterpret_cast<Value*>(m_storage)); }

private:
    alignas(Value) unsigned char m_storage[sizeof(Value)];
};

} // namespace Halden::Qm::System::Host
