#pragma once

// The host environment a test prefix holds on Windows: the system's own
// services, with the prefix a fresh temporary folder instead of the common
// application data folder. Chosen by the include path (tests/support/windows).
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "KeptGrants.h"
#include "PinnedDrives.h"
#include "host/LocaleService.h"
#include "host/windows/WindowsEnvironment.h"
#include "host/windows/WindowsLocaleService.h"
#include "host/windows/WineHost.h"

namespace Halden::Qm::Testing {

class TestEnvironment : public System::Host::WindowsEnvironment {
public:
    explicit TestEnvironment(std::filesystem::path prefix) : m_prefix(std::move(prefix)) {}
    std::filesystem::path Prefix() override { return m_prefix; }
    // The system's drives, with the facts a test pins over them
    // (support/windows/TestDrives.cpp).
    System::Host::DriveService& Drives() override { return m_drives; }
    PinnedDriveService& PinnedDrives() noexcept { return m_drives; }
    // The system's access rights, with the grants a test keeps where Wine
    // keeps none (support/windows/KeptGrants.h).
    System::Host::SecurityService& Security() override { return m_security; }
    KeptGrantsSecurityService& KeptGrants() noexcept { return m_security; }

private:
    std::filesystem::path m_prefix;
    PinnedDriveService m_drives{WindowsEnvironment::Drives()};
    KeptGrantsSecurityService m_security{WindowsEnvironment::Security()};
};

// The host facts a test pins in machine.toml on Linux (the token's elevation,
// the OS version, accounts, user32's entry points) are the system's own on
// Windows, asked of the process's token and the system, not of the
// environment: a test that needs a fact other than the system's cannot run
// here. Under Wine every process is an elevated administrator on 6.1.
inline constexpr bool kPinsSetHostFacts = false;

// Why not every drive is a folder of the test prefix (disks/<letter>, C: as
// well), so that the prefix also holds folders outside every drive; empty
// where they all are.
inline constexpr const char* kDrivesOutsideThePrefix =
    "C: is the Wine prefix's own drive, not a folder of the test prefix, and the test prefix lies on it: "
    "no folder of the test is outside every drive";

// The user's locale fixed to locale ("en_US"), or null when the process's user
// default locale is another: the system's locale service serves that one only,
// and Wine takes it from LC_ALL at the start of the process. The suites that
// need a locale run once per locale (tests/Windows.cmake).
inline std::unique_ptr<System::Host::LocaleService> MakeTestLocaleService(const char* locale) {
    auto service = System::Host::MakeWindowsLocaleService();
    if (service->UserLocaleName() != locale) {
        return nullptr;
    }
    return service;
}

// Why a program the test starts ignores the locale its environment names
// (LANG, LC_ALL), or null. On Windows the user's locale is the system's
// setting; under Wine the started program keeps the test program's, which
// Wine took from LC_ALL when the test program started.
inline constexpr const char* kStartedProgramsIgnoreTheLocaleGiven =
    "a program started here keeps the test program's locale: under Wine 8, standard.exe trouble 0 401 "
    "--json started by a program whose LC_ALL was en_US.UTF-8, with LANG=ja_JP.UTF-8 (LC_ALL removed) or "
    "LC_ALL=ja_JP.UTF-8 in its environment block, answers in English (and in Japanese the other way round)";

// The answers of Wine's national-language data apply (see
// docs/windows-host-services.md for where they differ from Windows').
inline bool UnderWine() noexcept { return System::Host::Windows::IsRunningUnderWine(); }

} // namespace Halden::Qm::Testing
