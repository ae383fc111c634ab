#include "host/MachineConfig.h"

#include "host/Environment.h"
#include "host/HostError.h"

namespace Halden::Qm::System::Host {

// On Windows every fact is the system's own: there is no machine.toml, so no
// pin is ever set. A test that must control a fact replaces the service that
// answers it in its environment.
struct MachineConfig::Data {};

MachineConfig::MachineConfig(std::unique_ptr<Data> data) : m_data(std::move(data)) {}
MachineConfig::MachineConfig(MachineConfig&&) noexcept = default;
MachineConfig& MachineConfig::operator=(MachineConfig&&) noexcept = default;
MachineConfig::~MachineConfig() = default;

std::shared_ptr<const MachineConfig> MachineConfig::Load() {
    return Environment::Current().MachineConfiguration();
}

MachineConfig MachineConfig::Parse(std::string_view text, const std::filesystem::path& file) {
    // Only a file without a single pin means the same here as on Linux.
    bool inComment = false;
    for (const char c : text) {
        if (c == '\n') {
            inComment = false;
        } else if (c == '#') {
            inComment = true;
        } else if (!inComment && c != ' ' && c != '\t' && c != '\r') {
            throw HostError(HostErrorKind::InvalidArgument,
                            "machine pins are not read on Windows, where the system answers every fact: " +
                                file.string());
        }
    }
    return MachineConfig(std::make_unique<Data>());
}

std::optional<bool> MachineConfig::GetBool(std::string_view) const { return std::nullopt; }
std::optional<std::int64_t> MachineConfig::GetInteger(std::string_view) const { return std::nullopt; }
std::optional<std::string> MachineConfig::GetString(std::string_view) const { return std::nullopt; }

} // namespace Halden::Qm::System::Host
