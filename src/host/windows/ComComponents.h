#pragma once

#include <string_view>

#include "host/Components.h"

namespace Halden::Qm::System::Host::Windows {

// Creates an object of class clsid with interface iid through COM
// (CoCreateInstance, an in-process server or handler, else a local server):
// the Windows environment's
// CreateComponent. Both ids are GUID text in braces; other text (a ProgID
// included) is CO_E_CLASSSTRING for the class, E_INVALIDARG for the interface.
// COM must already be initialised in the calling thread (CO_E_NOTINITIALIZED
// otherwise). Returns S_OK with object set, or COM's failure (among them
// REGDB_E_CLASSNOTREG, E_NOINTERFACE) with object empty.
Win32::HRESULT CreateComComponent(std::u16string_view clsid, std::u16string_view iid,
                                  ComponentObject& object) noexcept;

} // namespace Halden::Qm::System::Host::Windows
