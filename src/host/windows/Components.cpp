#include "host/Components.h"

#include <windows.h>

// Environment members named like these macros of <windows.h> keep their names.
#undef CreateFile
#undef ReplaceFile

#include "host/Environment.h"

namespace Halden::Qm::System::Host {

// The environment in force serves the activation: the Windows environment
// through COM (Windows::CreateComComponent), a test's environment as it likes.
Win32::HRESULT CreateComponent(std::u16string_view clsid, std::u16string_view iid,
                               ComponentObject& object) noexcept {
    object = ComponentObject();
    try {
        return Environment::Current().CreateComponent(clsid, iid, object);
    } catch (...) {
        return static_cast<Win32::HRESULT>(CO_E_ERRORINDLL);
    }
}

} // namespace Halden::Qm::System::Host
