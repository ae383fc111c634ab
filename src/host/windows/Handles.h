#pragma once

#include <windows.h>

#include <cstdint>
#include <utility>

namespace Halden::Qm::System::Host::Windows {

// One owned handle, closed by its closer when the owner goes. Empty is the
// handle type's own "none" value (null, or INVALID_HANDLE_VALUE for files).
template <typename Handle, auto Closer, auto Empty> class Unique {
public:
    Unique() noexcept = default;
    explicit Unique(Handle handle) noexcept : m_handle(handle) {}
    ~Unique() { reset(); }
    Unique(Unique&& other) noexcept : m_handle(std::exchange(other.m_handle, EmptyValue())) {}
    Unique& operator=(Unique&& other) noexcept {
        if (this != &other) {
            reset(std::exchange(other.m_handle, EmptyValue()));
        }
        return *this;
    }
    Unique(const Unique&) = delete;
    Unique& operator=(const Unique&) = delete;

    Handle Get() const noexcept { return m_handle; }
    explicit operator bool() const noexcept { return m_handle != EmptyValue(); }
    // For calls that hand back a handle through a pointer.
    Handle* Receive() noexcept {
        reset();
        return &m_handle;
    }
    Handle Release() noexcept { return std::exchange(m_handle, EmptyValue()); }
    void reset(Handle handle = EmptyValue()) noexcept {
        if (m_handle != EmptyValue()) {
            Closer(m_handle);
        }
        m_handle = handle;
    }

private:
    static Handle EmptyValue() noexcept { return reinterpret_cast<Handle>(Empty); }
    Handle m_handle = EmptyValue();
};

inline void CloseKernelHandle(HANDLE handle) noexcept { ::CloseHandle(handle); }
inline void CloseRegistryKey(HKEY key) noexcept { ::RegCloseKey(key); }
inline void FreeLocalMemory(HLOCAL memory) noexcept { ::LocalFree(memory); }
inline void UnloadModule(HMODULE module) noexcept { ::FreeLibrary(module); }

// A kernel object handle (mutex, process, thread, token): null is none.
using UniqueHandle = Unique<HANDLE, CloseKernelHandle, std::intptr_t{0}>;
// A file handle from CreateFileW: INVALID_HANDLE_VALUE is none.
using UniqueFile = Unique<HANDLE, CloseKernelHandle, std::intptr_t{-1}>;
using UniqueKey = Unique<HKEY, CloseRegistryKey, std::intptr_t{0}>;
// Memory the system allocated with LocalAlloc (security descriptors, ACLs).
using UniqueLocal = Unique<HLOCAL, FreeLocalMemory, std::intptr_t{0}>;
using UniqueModule = Unique<HMODULE, UnloadModule, std::intptr_t{0}>;

} // namespace Halden::Qm::System::Host::Windows
