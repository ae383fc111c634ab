#include "host/linux/MachineConfigCache.h"

#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "host/HostError.h"
#include "host/MachineConfig.h"
#include "host/linux/NameService.h"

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

// The pins choose drive folders that root grants and prepares: only a file
// of root's or of this user's that no one else may write is read. Why not, or
// nothing.
std::string distrust(Environment& environment, const FileStatus& status) {
    if (status.type == FileStatus::Type::Symlink) {
        return "it is a symbolic link";
    }
    if (status.type != FileStatus::Type::Regular) {
        return {}; // a folder or the like: the read says it is no file of pins
    }
    const std::string user = environment.EffectiveAccountId();
    if (status.owner != kRootAccountId && status.owner != user) {
        return "it is owned by uid " + status.owner + ", neither root nor uid " + user;
    }
    if ((status.mode & 022) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.mode & 07777));
        return std::string("it may be written by others (mode ") + mode + ")";
    }
    return {};
}

} // namespace

std::shared_ptr<const MachineConfig> MachineConfig::Load() {
    return Environment::Current().MachineConfiguration();
}

std::shared_ptr<const MachineConfig> MachineConfigCache::Get(Environment& environment,
                                                             const std::filesystem::path& file) {
    // A stat per call: far cheaper than a parse, and a changed file is seen at once.
    const FileStatus identity = environment.Status(file, false);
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
                if (const std::string why = distrust(environment, identity); !why.empty()) {
                    throw HostError(HostErrorKind::AccessDenied, "refusing " + file.string() + ": " + why);
                }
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
