#include "host/linux/MachineConfigCache.h"

#include <exception>
#include <optional>
#include <string>

#include "host/HostError.h"
#include "host/MachineConfig.h"

namespace Halden::Qm::System::Host {

namespace {

// File times tick coarsely: a file changed again within the same tick keeps its
// time, and with its size unchanged it would look the same. A file this young
// is therefore read again on the next call, until it has aged.
constexpr std::int64_t kRacyNanoseconds = 2'000'000'000;

bool isRacy(Environment& environment, const FileStatus& identity) {
    const auto now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(environment.Now().time_since_epoch()).count();
    return identity.Exists() && now - identity.modifiedNanoseconds < kRacyNanoseconds;
}

} // namespace

std::shared_ptr<const MachineConfig> MachineConfig::Load() {
    return Environment::Current().MachineConfiguration();
}

std::shared_ptr<const MachineConfig> MachineConfigCache::Get(Environment& environment,
                                                             const std::filesystem::path& file) {
    // A stat per call: far cheaper than a parse, and a changed file is seen at once.
    const FileStatus identity = environment.Status(file, true);
    const std::lock_guard lock(m_mutex);
    if (!m_loaded || m_racy || identity != m_identity) {
        m_loaded = true;
        m_racy = isRacy(environment, identity);
        m_identity = identity;
        m_config.reset();
        m_failure = nullptr;
        try {
            std::optional<std::string> text;
            if (identity.Exists()) {
                text = environment.ReadFile(file, MachineConfig::kMaxFileSize);
            }
            m_config = std::make_shared<const MachineConfig>(MachineConfig::Parse(text.value_or(""), file));
        } catch (const HostError&) {
            // Kept: every caller until the file changes gets the same error.
            m_failure = std::current_exception();
        }
    }
    if (m_failure) {
        std::rethrow_exception(m_failure);
    }
    return m_config;
}

} // namespace Halden::Qm::System::Host
