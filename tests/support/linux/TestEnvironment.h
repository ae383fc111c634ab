#pragma once

// The host environment a test prefix holds on Linux: the Linux backend on the
// prefix folder. Chosen by the include path (tests/support/linux).
#include <memory>

#include "host/LocaleService.h"
#include "host/linux/LinuxEnvironment.h"

namespace Halden::Qm::Testing {

using TestEnvironment = System::Host::LinuxEnvironment;

// The host facts a test pins in machine.toml (the token's elevation, the OS
// version, accounts, user32's entry points) are what the Linux backend
// answers.
inline constexpr bool kPinsSetHostFacts = true;

// Why not every drive is a folder of the test prefix (disks/<letter>, C: as
// well), so that the prefix also holds folders outside every drive; empty
// where they all are.
inline constexpr const char* kDrivesOutsideThePrefix = "";

// The user's locale fixed to locale ("en_US"): ICU serves any locale in one
// process, so this is never null.
inline std::unique_ptr<System::Host::LocaleService> MakeTestLocaleService(const char* locale) {
    return System::Host::MakeLinuxLocaleService(locale);
}

// Why a program the test starts ignores the locale its environment names
// (LANG, LC_ALL), or null: on Linux it takes that one, whatever the test's own.
inline constexpr const char* kStartedProgramsIgnoreTheLocaleGiven = nullptr;

// The answers of Wine's national-language data apply (never on Linux).
inline bool UnderWine() noexcept { return false; }

} // namespace Halden::Qm::Testing
