/*
 * Answers host queries about the OS version, machine model and password-on-resume from the machine
 * configuration. Each call loads the configuration fresh, and a failed load makes the answer
 * "unknown": nullopt, or false from QueryMachineModel. Missing keys fall back to built-in
 * defaults, or for the model to the firmware's DMI product name.
 */
#include "host/SystemInfo.h"

#include <fstream>
#include <limits>

#include "System/Exception.h"
#include "System/String.h"
#include "host/MachineConfig.h"

namespace Halden::Qm::System::Host {

namespace {

// Reported for any of these keys that the configuration does not pin.
constexpr std::uint32_t kPlatformNt = 2;
constexpr std::uint32_t kDefaultMajor = 10;
constexpr std::uint32_t kDefaultMinor = 0;
constexpr std::uint32_t kDefaultBuild = 19045;
constexpr const char* kDmiProductName = "/sys/class/dmi/id/product_name";

// Every exception from loading becomes nullopt, which the public functions report as unknown.
std::optional<MachineConfig> loadConfig() noexcept {
    try {
        return MachineConfig::Load();
    } catch (const System::Exception&) {
        return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A missing key gives the fallback and true. A pinned value outside the uint32 range, such as
// os.build = -1, gives false, and GetOsVersion then returns nullopt as a whole.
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

std::optional<std::string> readDmiProductName() {
    std::ifstream file(kDmiProductName);
    std::string line;
    if (!file || !std::getline(file, line)) {
        return std::nullopt;
    }
    // Only trailing whitespace is cut, and leading whitespace is kept. A line made only of
    // whitespace has no such position, so it is erased to empty and read as no name.
    const auto end = line.find_last_not_of(" \t\r\n");
    line.erase(end == std::string::npos ? 0 : end + 1);
    if (line.empty()) {
        return std::nullopt;
    }
    return line;
}

} // namespace

std::optional<OsVersion> GetOsVersion() noexcept {
    const auto config = loadConfig();
    if (!config) {
        return std::nullopt;
    }
    OsVersion version;
    if (!readPin(*config, "os.platform", kPlatformNt, version.platform) ||
        !readPin(*config, "os.major", kDefaultMajor, version.major) ||
        !readPin(*config, "os.minor", kDefaultMinor, version.minor) ||
        !readPin(*config, "os.build", kDefaultBuild, version.build)) {
        return std::nullopt;
    }
    return version;
}

// A configured machine.model takes precedence over the DMI name. When neither gives a name, the
// result is still true, with model left empty.
bool QueryMachineModel(std::optional<std::u16string>& model) noexcept {
    model.reset();
    try {
        const auto config = loadConfig();
        if (!config) {
            return false;
        }
        auto text = config->GetString("machine.model");
        if (!text) {
            text = readDmiProductName();
        }
        if (text) {
            model = String::FromUtf8(*text).Str();
        }
        return true;
    } catch (const std::exception&) {
        model.reset();
        return false;
    }
}

std::optional<bool> IsPasswordOnResumeEnabled() noexcept {
    const auto config = loadConfig();
    if (!config) {
        return std::nullopt;
    }
    // A loaded configuration without this key reads as false, which differs from nullopt, the
    // answer when the configuration cannot be loaded.
    return config->GetBool("power.password_on_resume").value_or(false);
}

} // namespace Halden::Qm::System::Host
