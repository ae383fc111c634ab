#pragma once

// Grants Wine takes and does not keep: Wine 8 answers SetNamedSecurityInfoW
// with success and makes every access list from the file's mode bits
// (docs/folders.md, "Under Wine"), so no folder ever shows the Users group's
// grant. While a test keeps grants, this service makes each grant through the
// system's own service, as on Windows, and keeps it: the access list of the
// folder granted, and of everything in it (Windows hands an inheritable
// entry on to what a folder holds), shows it before the system's own entries,
// where SetEntriesInAclW puts a new explicit grant.
// A folder is known by its identity (volume and file index), not its path: a
// drive letter and the test prefix's folder name one folder. The host's own
// grant tests keep nothing and see the system's answers alone.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/SecurityService.h"

namespace Halden::Qm::Testing {

class KeptGrantsSecurityService final : public System::Host::SecurityService {
public:
    explicit KeptGrantsSecurityService(System::Host::SecurityService& system) : m_system(system) {}

    // Whether grants are kept from now on; stopping forgets those kept.
    void Keep(bool keep) {
        const std::lock_guard lock(m_mutex);
        m_keeping = keep;
        m_grants.clear();
    }

    // Forgets the grants kept for a folder about to be removed, whose file
    // index a folder made later may take.
    void Forget(const std::filesystem::path& folder) {
        const auto id = identity(folder);
        const std::lock_guard lock(m_mutex);
        std::erase_if(m_grants, [&](const auto& grant) { return id && grant.first == *id; });
    }

    std::optional<std::string> WellKnownAccountName(std::uint32_t sidType) override {
        return m_system.WellKnownAccountName(sidType);
    }

    std::vector<System::Host::AccessEntry> ReadAccessList(const std::filesystem::path& path) override {
        std::vector<System::Host::AccessEntry> entries;
        for (const auto& account : keptFor(path)) {
            entries.push_back(System::Host::AccessEntry{account, System::Host::kFileAllAccess,
                                                        System::Host::AccessEntry::Type::Allow});
        }
        const auto own = m_system.ReadAccessList(path);
        entries.insert(entries.end(), own.begin(), own.end());
        return entries;
    }

    void GrantFullControl(const std::filesystem::path& path, std::string_view account) override {
        m_system.GrantFullControl(path, account);
        const auto id = identity(path);
        const std::lock_guard lock(m_mutex);
        if (m_keeping && id) {
            m_grants.emplace_back(*id, std::string(account));
        }
    }

private:
    using Identity = std::pair<std::uint32_t, std::uint64_t>;

    // The folder's volume serial number and file index; nothing when it
    // cannot be opened (KeptGrants.cpp).
    static std::optional<Identity> identity(const std::filesystem::path& path);

    // The accounts granted on the path or on a folder it lies in.
    std::vector<std::string> keptFor(const std::filesystem::path& path) {
        std::vector<std::pair<Identity, std::string>> grants;
        {
            const std::lock_guard lock(m_mutex);
            grants = m_grants;
        }
        std::vector<std::string> accounts;
        if (grants.empty()) {
            return accounts;
        }
        std::filesystem::path at = std::filesystem::absolute(path).lexically_normal();
        for (;;) {
            if (const auto id = identity(at)) {
                for (const auto& [granted, account] : grants) {
                    if (granted == *id) {
                        accounts.push_back(account);
                    }
                }
            }
            if (!at.has_relative_path()) {
                break;
            }
            at = at.parent_path();
        }
        return accounts;
    }

    System::Host::SecurityService& m_system;
    std::mutex m_mutex;
    bool m_keeping = false;
    std::vector<std::pair<Identity, std::string>> m_grants;
};

} // namespace Halden::Qm::Testing
