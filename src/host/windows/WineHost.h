#pragma once

namespace Halden::Qm::System::Host::Windows {

// Whether the process runs under Wine: its ntdll exports wine_get_version.
// Some of Wine's system calls are stubs that end the process (the power
// policy reads), so their callers ask first.
bool IsRunningUnderWine() noexcept;

} // namespace Halden::Qm::System::Host::Windows
