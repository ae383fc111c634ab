/*
 * Answers account questions on Linux the way the Windows account calls answer them: the current
 * user's name, the computer name, whether a local account administers the machine, and which
 * groups a domain user holds. A single pseudo domain controller named "nss" stands for the host's
 * name service. Pins in machine.toml take precedence over what the host reports, and when
 * machine.toml cannot be read the privilege and group questions give nothing. Each entry point is
 * noexcept and turns any exception into an empty or missing answer.
 */
#include "host/Accounts.h"

#include <array>
#include <exception>
#include <memory>

#include "host/Environment.h"
#include "host/MachineConfig.h"
#include "host/linux/NameService.h"

namespace Halden::Qm::System::Host {

namespace {

// The only name DomainControllers reports and the only server UserGroups answers for.
constexpr const char* kDomainController = "nss";
// Membership in any of these groups makes a local account an administrator; the names are matched
// exactly, case included.
constexpr std::array kAdministratorGroups{std::string_view("sudo"), std::string_view("wheel"),
                                          std::string_view("admin")};
// The one group reported when the pin [account] domain_admin is true.
constexpr const char* kDomainAdminsGroup = "Domain Admins";

// Compares unit by unit with only A to Z folded, so "HOST" equals "host", but non-ASCII letters
// must match exactly.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

// Nothing when machine.toml cannot be read: these questions then have no answer.
std::shared_ptr<const MachineConfig> loadConfig() {
    // Catches everything, not only System::Exception, so callers see just a null pointer.
    try {
        return MachineConfig::Load();
    } catch (...) {
        return nullptr;
    }
}

} // namespace

std::string CurrentUserName() noexcept {
    try {
        Environment& environment = Environment::Current();
        const auto account = environment.AccountById(environment.EffectiveAccountId());
        // An effective id that has no account gives an empty name.
        return account ? account->name : std::string();
    } catch (...) {
        return {};
    }
}

std::string ComputerName() noexcept {
    try {
        return Environment::Current().ComputerName();
    } catch (...) {
        return {};
    }
}

std::optional<AccountPrivilege> LocalAccountPrivilege(std::string_view computer,
                                                      std::string_view user) noexcept {
    try {
        const auto config = loadConfig();
        // Only this computer's accounts can be asked, and the computer name is compared without
        // ASCII case.
        if (!config || !equalsIgnoringAsciiCase(computer, ComputerName())) {
            return std::nullopt;
        }
        // The pin [account] administrator answers for every user, even a name with no account.
        if (const auto pinned = config->GetBool("account.administrator")) {
            return *pinned ? AccountPrivilege::Administrator : AccountPrivilege::User;
        }
        const auto account = Environment::Current().LocalAccount(user);
        if (!account) {
            return std::nullopt;
        }
        // The root account is an administrator without belonging to any group.
        if (account->id == kRootAccountId) {
            return AccountPrivilege::Administrator;
        }
        for (const auto& name : Environment::Current().GroupNames(*account)) {
            for (const auto administrators : kAdministratorGroups) {
                if (name == administrators) {
                    return AccountPrivilege::Administrator;
                }
            }
        }
        return AccountPrivilege::User;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<std::vector<std::string>> DomainControllers() noexcept {
    try {
        return std::vector<std::string>{kDomainController};
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<std::vector<std::string>> UserGroups(std::string_view server, std::string_view user) noexcept {
    try {
        const auto config = loadConfig();
        // Only the pseudo controller is answered, and server names are compared exactly here,
        // unlike the computer name.
        if (!config || server != kDomainController) {
            return std::nullopt;
        }
        if (const auto pinned = config->GetBool("account.domain_admin")) {
            // When pinned, true gives just "Domain Admins" and false gives no groups at all.
            return *pinned ? std::vector<std::string>{kDomainAdminsGroup} : std::vector<std::string>{};
        }
        Environment& environment = Environment::Current();
        // Looked up through AccountByName here, whereas LocalAccountPrivilege uses LocalAccount.
        const auto account = environment.AccountByName(user);
        if (!account) {
            return std::nullopt;
        }
        return environment.GroupNames(*account);
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace Halden::Qm::System::Host
