/*
 * Answers the OS version, machine model and password-on-resume questions from the pins in
 * machine.toml, loading the configuration afresh for each question. An unreadable configuration, a
 * thrown exception or a bad pin becomes "no answer" (nullopt or false) rather than an error passed
 * to the caller. Version fields that are not pinned take the constants below, so an empty
 * configuration still yields a full version.
 */
#include "host/SystemInfo.h"

#include <limits>
#include <memory>

#include "System/String.h"
#include "host/Environment.h"
#include "host/MachineConfig.h"

namespace Halden::Qm::System::Host {

namespace {

constexpr std::uint32_t kPlatformNt = 2;
constexpr std::uint32_t kDefaultMajor = 10;
constexpr std::uint32_t kDefaultMinor = 0;
constexpr std::uint32_t kDefaultBuild = 19045;

// Null when machine.toml cannot be read: these questions then have no answer.
std::shared_ptr<const MachineConfig> loadConfig() noexcept {
    try {
        return MachineConfig::Load();
    } catch (...) {
        return nullptr;
    }
}

// A missing key counts as success and yields fallback. A pin outside the uint32 range fails and
// leaves out untouched: for example -1 or 4294967296 for os.build returns false.
bool readPin(const MachineConfig& config, const char* key, std::uint32_t fallback, std::uint32_t& out) {
    const auto pinned = config.GetInteger(key);
    if (!pinned) {
        out = fallback;
        return true;
    }
    if (*pinned < 0 || *pinned > std::numeric_limits<std::uint32_t>::max()) {
        return false;
    }
    out = static_cast<std::uint32_t>(*pinned);
    return true;
}

} // namespace

std::optional<OsVersion> GetOsVersion() noexcept {
    try {
        const auto config = loadConfig();
        if (!config) {
            return std::nullopt;
        }
        OsVersion version;
        // The chain stops at the first bad pin, and any one failure discards the whole version, so
        // a partly pinned version is never returned.
        if (!readPin(*config, "os.platform", kPlatformNt, version.platform) ||
            !readPin(*config, "os.major", kDefaultMajor, version.major) ||
            !readPin(*config, "os.minor", kDefaultMinor, version.minor) ||
            !readPin(*config, "os.build", kDefaultBuild, version.build)) {
            return std::nullopt;
        }
        return version;
    } catch (...) {
        return std::nullopt;
    }
}

bool QueryMachineModel(std::optional<std::u16string>& model) noexcept {
    // The model is cleared first so that every false result, including a caught exception, leaves
    // it empty. A true result with no model means neither a pin nor a firmware name exists.
    model.reset();
    try {
        const auto config = loadConfig();
        if (!config) {
            return false;
        }
        auto text = config->GetString("machine.model");
        if (!text) {
            // When no pin is set, the firmware's product name is used; it may itself be absent.
            text = Environment::Current().FirmwareProductName();
        }
        if (text) {
            model = String::FromUtf8(*text).Str();
        }
        return true;
    } catch (...) {
        model.reset();
        return false;
    }
}

std::optional<bool> IsPasswordOnResumeEnabled() noexcept {
    try {
        const auto config = loadConfig();
        if (!config) {
            return std::nullopt;
        }
        // Once the configuration is readable, a missing key answers false, not "no answer".
        return config->GetBool("power.password_on_resume").value_or(false);
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace Halden::Qm::System::Host
