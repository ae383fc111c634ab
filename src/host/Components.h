#pragma once

#include <string_view>

#include "Standard/ComponentAbi.h"
#include "System/Win32/Types.h"

namespace Halden::Qm::System::Host {

// One interface of an in-process component object, holding one reference. The
// reference is released, and the component's module unloaded, with the holder.
// On Windows the object is a COM interface and the holder has no module: COM
// loaded it and unloads it.
class ComponentObject {
public:
    ComponentObject() noexcept = default;
    // Takes over a loaded module (a dlopen handle) and one reference to object.
    ComponentObject(void* module, StandardUnknown* object) noexcept : m_module(module), m_object(object) {}
    ~ComponentObject();
    ComponentObject(ComponentObject&& other) noexcept;
    ComponentObject& operator=(ComponentObject&& other) noexcept;
    ComponentObject(const ComponentObject&) = delete;
    ComponentObject& operator=(const ComponentObject&) = delete;

    StandardUnknown* Get() const noexcept { return m_object; }
    explicit operator bool() const noexcept { return m_object != nullptr; }

    // Gives up the module without unloading it (only while no object is held).
    void* Release() noexcept;

private:
    void reset() noexcept;

    void* m_module = nullptr;
    StandardUnknown* m_object = nullptr;
};

// Creates an object of class clsid ("{...}") with interface iid from the
// in-process server registered under HKEY_CLASSES_ROOT\CLSID\<clsid>\InprocServer32
// (see Standard/ComponentAbi.h). Only a module that is safe to load is loaded:
// its path is absolute, it is a regular file owned by root or by the owner of
// the machine hive, and no one else may write it; the file checked is the file
// loaded. Local servers are not activated here. Returns S_OK with object set, or
// a failure (REGDB_E_CLASSNOTREG, E_ACCESSDENIED, CO_E_ERRORINDLL, or what the
// component answered) with object empty. Served by the environment in force.
// On Windows: COM activates the class (CoCreateInstance, in-process servers
// only) on a thread where COM is already initialised (CO_E_NOTINITIALIZED
// otherwise); both ids must be GUID text in braces (else CO_E_CLASSSTRING for
// the class, E_INVALIDARG for the interface); COM's result is returned.
Win32::HRESULT CreateComponent(std::u16string_view clsid, std::u16string_view iid,
                               ComponentObject& object) noexcept;

} // namespace Halden::Qm::System::Host
