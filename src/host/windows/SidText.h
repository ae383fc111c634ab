#pragma once

#include <windows.h>

#include <sddl.h>

#include <optional>
#include <string>

#include "host/windows/Handles.h"
#include "host/windows/WideText.h"

namespace Halden::Qm::System::Host::Windows {

// The text form of a SID ("S-1-5-21-..."), which the environment gives as an
// account's id; nothing when the SID cannot be written.
inline std::optional<std::string> SidText(PSID sid) {
    UniqueLocal text;
    if (!ConvertSidToStringSidW(sid, reinterpret_cast<LPWSTR*>(text.Receive()))) {
        return std::nullopt;
    }
    return Utf8(static_cast<const wchar_t*>(text.Get()));
}

} // namespace Halden::Qm::System::Host::Windows
