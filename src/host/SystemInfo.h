#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Halden::Qm::System::Host {

// The operating-system version this machine reports, as the version query of
// the Windows API gives it.
struct OsVersion {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t build = 0;
    std::uint32_t platform = 0; // 2 = NT
};

// The pins [os] platform, major, minor and build of machine.toml, each defaulting
// to NT 10.0.19045 (a Linux host is as new as the newest system the library
// knows). Nothing when machine.toml cannot be read or a pin does not fit in
// 32 bits.
std::optional<OsVersion> GetOsVersion() noexcept;

// The machine model: the pin [machine] model, else the DMI product name
// (/sys/class/dmi/id/product_name, trailing white space removed), else none.
// False when the question cannot be asked (machine.toml unreadable).
bool QueryMachineModel(std::optional<std::u16string>& model) noexcept;

// Whether the power policy asks for a password when the machine resumes: the pin
// [power] password_on_resume, else false (a Linux host has no one policy to
// read: screen lockers each keep their own setting). Nothing when machine.toml
// cannot be read.
std::optional<bool> IsPasswordOnResumeEnabled() noexcept;

} // namespace Halden::Qm::System::Host
