#include "host/windows/ComComponents.h"

#include <windows.h>

#include <objbase.h>
#include <unknwn.h>

#include <string>

#include "host/windows/WideText.h"

namespace Halden::Qm::System::Host {

namespace {

// GUID text as COM writes it: {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
bool isBracedGuid(std::u16string_view text) noexcept {
    constexpr std::size_t kLength = 38;
    if (text.size() != kLength || text.front() != u'{' || text.back() != u'}') {
        return false;
    }
    for (std::size_t index = 1; index + 1 < kLength; ++index) {
        const char16_t c = text[index];
        if (index == 9 || index == 14 || index == 19 || index == 24) {
            if (c != u'-') {
                return false;
            }
        } else if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) {
            return false;
        }
    }
    return true;
}

// The object is a COM interface: its table begins with IUnknown's functions,
// which are called here with COM's own calling convention.
IUnknown* comInterface(StandardUnknown* object) noexcept { return reinterpret_cast<IUnknown*>(object); }

} // namespace

// On Windows COM owns the module: it is loaded by the activation and unloaded
// by COM once its objects are gone, so the holder never has a module handle.

ComponentObject::~ComponentObject() { reset(); }

ComponentObject::ComponentObject(ComponentObject&& other) noexcept
    : m_module(other.m_module), m_object(other.m_object) {
    other.m_module = nullptr;
    other.m_object = nullptr;
}

ComponentObject& ComponentObject::operator=(ComponentObject&& other) noexcept {
    if (this != &other) {
        reset();
        m_module = other.m_module;
        m_object = other.m_object;
        other.m_module = nullptr;
        other.m_object = nullptr;
    }
    return *this;
}

void* ComponentObject::Release() noexcept {
    void* module = m_module;
    m_module = nullptr;
    return module;
}

void ComponentObject::reset() noexcept {
    if (m_object != nullptr) {
        comInterface(m_object)->Release();
        m_object = nullptr;
    }
    m_module = nullptr;
}

namespace Windows {

Win32::HRESULT CreateComComponent(std::u16string_view clsid, std::u16string_view iid,
                                  ComponentObject& object) noexcept {
    object = ComponentObject();
    try {
        // CLSIDFromString would also look a ProgID up; only GUID text is taken.
        if (!isBracedGuid(clsid)) {
            return static_cast<Win32::HRESULT>(CO_E_CLASSSTRING);
        }
        if (!isBracedGuid(iid)) {
            return static_cast<Win32::HRESULT>(E_INVALIDARG);
        }
        const std::u16string clsidText(clsid);
        const std::u16string iidText(iid);
        CLSID classId{};
        IID interfaceId{};
        HRESULT result = ::CLSIDFromString(Wide(clsidText), &classId);
        if (FAILED(result)) {
            return static_cast<Win32::HRESULT>(result);
        }
        result = ::IIDFromString(Wide(iidText), &interfaceId);
        if (FAILED(result)) {
            return static_cast<Win32::HRESULT>(result);
        }
        void* made = nullptr;
        // In-process first, then a local server, as COM orders the contexts.
        result = ::CoCreateInstance(classId, nullptr,
                                    CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER,
                                    interfaceId, &made);
        if (FAILED(result) || made == nullptr) {
            if (made != nullptr) {
                static_cast<IUnknown*>(made)->Release();
            }
            return static_cast<Win32::HRESULT>(FAILED(result) ? result : E_NOINTERFACE);
        }
        object = ComponentObject(nullptr, static_cast<StandardUnknown*>(made));
        return static_cast<Win32::HRESULT>(S_OK);
    } catch (...) {
        return static_cast<Win32::HRESULT>(E_OUTOFMEMORY);
    }
}

} // namespace Windows

} // namespace Halden::Qm::System::Host
