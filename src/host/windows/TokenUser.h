#pragma once

#include <windows.h>

#include <optional>
#include <vector>

namespace Halden::Qm::System::Host::Windows {

// The SID of the user the calling thread acts for: its impersonation token's
// user, else the process token's. Nothing when the token cannot be read, with
// the system's error as the last error.
std::optional<std::vector<BYTE>> EffectiveUserSid();

} // namespace Halden::Qm::System::Host::Windows
