#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "host/HostError.h"

namespace Halden::Qm::System::Host::Windows {

// The kind that a Win32 error code (GetLastError, an LSTATUS) reports.
HostErrorKind KindOfWin32Error(std::uint32_t error) noexcept;

// The system's message for a Win32 error code, without its line break, with
// the code: "Access is denied. (5)".
std::string Win32ErrorText(std::uint32_t error);

// A HostError for a failed call: "<what> <path>: <message>"; path may be empty.
[[noreturn]] void ThrowWin32Error(std::uint32_t error, const std::string& what,
                                  const std::filesystem::path& path = {});
// The same for GetLastError().
[[noreturn]] void ThrowLastError(const std::string& what, const std::filesystem::path& path = {});

} // namespace Halden::Qm::System::Host::Windows
