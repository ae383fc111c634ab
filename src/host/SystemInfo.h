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
// On Windows: the kernel's own version (RtlGetVersion, which unlike
// GetVersionExW does not depend on the program's manifest); nothing when it
// cannot be read.
std::optional<OsVersion> GetOsVersion() noexcept;

// The machine model: the pin [machine] model, else the DMI product name
// (/sys/class/dmi/id/product_name, trailing white space removed), else none.
// False when the question cannot be asked (machine.toml unreadable).
// On Windows: the Model of the first Win32_ComputerSystem that WMI
// (root\cimv2) reports with one. A thread without COM joins the
// multithreaded apartment for the call and leaves it again; a thread in an
// apartment keeps it. False when WMI cannot be asked.
bool QueryMachineModel(std::optional<std::u16string>& model) noexcept;

// Whether the power policy asks for a password when the machine resumes: the pin
// [power] password_on_resume, else false (a Linux host has no one policy to
// read: screen lockers each keep their own setting). Nothing when machine.toml
// cannot be read.
// On Windows: from Vista on, the active power scheme's "require a password on
// wakeup" for the power source in use (mains when unknown); before Vista, the
// password flag of the global power policy. Nothing when the policy cannot be
// read, and always under Wine, whose power policy reads end the process.
std::optional<bool> IsPasswordOnResumeEnabled() noexcept;

} // namespace Halden::Qm::System::Host
