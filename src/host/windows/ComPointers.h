#pragma once

#include <windows.h>

#include <oleauto.h>
#include <unknwn.h>

#include <climits>
#include <string_view>
#include <utility>

namespace Halden::Qm::System::Host::Windows {

// One counted reference to a COM interface, released with the owner.
template <typename Interface> class ComPointer {
public:
    ComPointer() noexcept = default;
    // Takes over a reference the caller already holds.
    explicit ComPointer(Interface* pointer) noexcept : m_pointer(pointer) {}
    ~ComPointer() { reset(); }
    ComPointer(ComPointer&& other) noexcept : m_pointer(std::exchange(other.m_pointer, nullptr)) {}
    ComPointer& operator=(ComPointer&& other) noexcept {
        if (this != &other) {
            reset(std::exchange(other.m_pointer, nullptr));
        }
        return *this;
    }
    ComPointer(const ComPointer&) = delete;
    ComPointer& operator=(const ComPointer&) = delete;

    Interface* Get() const noexcept { return m_pointer; }
    Interface* operator->() const noexcept { return m_pointer; }
    explicit operator bool() const noexcept { return m_pointer != nullptr; }
    // For calls that hand back an interface through a pointer.
    Interface** Receive() noexcept {
        reset();
        return &m_pointer;
    }
    // The same for calls that take it as void** (CoCreateInstance).
    void** ReceiveVoid() noexcept { return reinterpret_cast<void**>(Receive()); }
    Interface* Release() noexcept { return std::exchange(m_pointer, nullptr); }
    void reset(Interface* pointer = nullptr) noexcept {
        if (m_pointer != nullptr) {
            m_pointer->Release();
        }
        m_pointer = pointer;
    }

private:
    Interface* m_pointer = nullptr;
};

// An OLE Automation string, freed with the owner. Null is the empty string to
// COM, so an empty holder is valid to pass; a failed allocation is reported
// by operator bool on a holder made from text.
class UniqueBstr {
public:
    UniqueBstr() noexcept = default;
    explicit UniqueBstr(const wchar_t* text) noexcept : m_text(::SysAllocString(text)) {}
    // Every unit of the view, embedded NULs included; a view too long for a
    // BSTR's length gives a failed holder as well.
    explicit UniqueBstr(std::wstring_view text) noexcept
        : m_text(text.size() > UINT_MAX ? nullptr
                                        : ::SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
    ~UniqueBstr() { ::SysFreeString(m_text); }
    UniqueBstr(UniqueBstr&& other) noexcept : m_text(std::exchange(other.m_text, nullptr)) {}
    UniqueBstr& operator=(UniqueBstr&& other) noexcept {
        if (this != &other) {
            ::SysFreeString(std::exchange(m_text, std::exchange(other.m_text, nullptr)));
        }
        return *this;
    }
    UniqueBstr(const UniqueBstr&) = delete;
    UniqueBstr& operator=(const UniqueBstr&) = delete;

    BSTR Get() const noexcept { return m_text; }
    explicit operator bool() const noexcept { return m_text != nullptr; }

private:
    BSTR m_text = nullptr;
};

// A VARIANT cleared (its string freed, its interface released) with the owner.
class UniqueVariant {
public:
    UniqueVariant() noexcept { ::VariantInit(&m_value); }
    ~UniqueVariant() { ::VariantClear(&m_value); }
    UniqueVariant(const UniqueVariant&) = delete;
    UniqueVariant& operator=(const UniqueVariant&) = delete;

    VARIANT& Get() noexcept { return m_value; }
    // Cleared first, for calls that fill it.
    VARIANT* Receive() noexcept {
        ::VariantClear(&m_value);
        return &m_value;
    }

private:
    VARIANT m_value;
};

// COM in the calling thread for the holder's lifetime: joins the
// multithreaded apartment when the thread has none and leaves it again with
// the holder; a thread already in an apartment (of either kind) keeps it
// untouched. Ready() says whether COM can be used in the thread.
class ComApartment {
public:
    ComApartment() noexcept {
        const HRESULT result = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        // S_FALSE: already in the multithreaded apartment, counted once more;
        // RPC_E_CHANGED_MODE: a single-threaded apartment, not counted.
        m_joined = SUCCEEDED(result);
        m_ready = m_joined || result == RPC_E_CHANGED_MODE;
    }
    ~ComApartment() {
        if (m_joined) {
            ::CoUninitialize();
        }
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

    bool Ready() const noexcept { return m_ready; }

private:
    bool m_joined = false;
    bool m_ready = false;
};

} // namespace Halden::Qm::System::Host::Windows
