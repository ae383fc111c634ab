/*
 * Answers account questions for this host from the name service and the local account file, behind
 * noexcept entry points that turn any exception into empty text or nothing. LocalAccountPrivilege
 * and UserGroups first load the machine configuration, whose pinned booleans override every
 * lookup; without a loadable configuration they answer nothing. Name-service and account-file
 * reads use reentrant calls, retried with a doubling buffer on ERANGE. Group membership comes from
 * getgrouplist, and each gid is then turned into a name. The only domain controller reported is
 * the fixed name "nss", and UserGroups answers only for it.
 */
#include "host/Accounts.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>

#include "System/Exception.h"
#include "host/MachineConfig.h"

namespace Halden::Qm::System::Host {

namespace {

constexpr const char* kLocalAccountFile = "/etc/passwd";
constexpr const char* kDomainController = "nss";
constexpr std::array kAdministratorGroups{std::string_view("sudo"), std::string_view("wheel"),
                                          std::string_view("admin")};
constexpr const char* kDomainAdminsGroup = "Domain Admins";
constexpr std::size_t kInitialBuffer = 1024;
// Buffers start at 1024 bytes and double while below this cap, so the largest tried is 1024 * 2^10
// = 1 MiB; a further ERANGE then counts as not found.
constexpr std::size_t kMaximumBuffer = 1U << 20;

struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

struct Account {
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;
};

// Runs one reentrant name-service lookup, growing its buffer while it reports ERANGE.
template <typename Entry, typename Lookup> bool lookUp(Entry& entry, Lookup lookup) {
    std::vector<char> buffer(kInitialBuffer);
    while (true) {
        Entry* result = nullptr;
        const int error = lookup(&entry, buffer.data(), buffer.size(), &result);
        if (error == ERANGE && buffer.size() < kMaximumBuffer) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // Both a failed call and a missing entry (error 0, result null) report false.
        return error == 0 && result != nullptr;
    }
}

std::optional<Account> accountByUid(uid_t uid) {
    passwd entry{};
    Account account;
    // The fields are copied inside the lambda because the passwd strings point into lookUp's
    // buffer, which is freed when lookUp returns.
    const bool found = lookUp(entry, [&](passwd* out, char* buffer, std::size_t size, passwd** result) {
        const int error = getpwuid_r(uid, out, buffer, size, result);
        if (error == 0 && *result != nullptr) {
            account = Account{out->pw_name, out->pw_uid, out->pw_gid};
        }
        return error;
    });
    return found ? std::optional<Account>(account) : std::nullopt;
}

std::optional<Account> accountByName(const std::string& name) {
    passwd entry{};
    Account account;
    const bool found = lookUp(entry, [&](passwd* out, char* buffer, std::size_t size, passwd** result) {
        const int error = getpwnam_r(name.c_str(), out, buffer, size, result);
        if (error == 0 && *result != nullptr) {
            account = Account{out->pw_name, out->pw_uid, out->pw_gid};
        }
        return error;
    });
    return found ? std::optional<Account>(account) : std::nullopt;
}

// The entry of name in the local account file itself, whatever else the name
// service knows: only these accounts are local to the machine.
std::optional<Account> localAccount(const std::string& name) {
    // The "e" mode letter opens the file close-on-exec.
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(kLocalAccountFile, "re"));
    if (!file) {
        return std::nullopt;
    }
    std::vector<char> buffer(kInitialBuffer);
    while (true) {
        passwd entry{};
        passwd* result = nullptr;
        const int error = fgetpwent_r(file.get(), &entry, buffer.data(), buffer.size(), &result);
        if (error == ERANGE && buffer.size() < kMaximumBuffer) {
            // The entry is read again with the larger buffer.
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // End of file and read errors both end the search with nothing; the first entry whose name
        // matches exactly, case included, wins.
        if (error != 0 || result == nullptr) {
            return std::nullopt;
        }
        if (name == entry.pw_name) {
            return Account{entry.pw_name, entry.pw_uid, entry.pw_gid};
        }
    }
}

std::optional<std::string> groupName(gid_t gid) {
    group entry{};
    std::string name;
    const bool found = lookUp(entry, [&](group* out, char* buffer, std::size_t size, group** result) {
        const int error = getgrgid_r(gid, out, buffer, size, result);
        if (error == 0 && *result != nullptr) {
            name = out->gr_name;
        }
        return error;
    });
    return found ? std::optional<std::string>(name) : std::nullopt;
}

std::vector<std::string> groupNames(const Account& account) {
    // When the array is too small, getgrouplist returns -1 and sets count to the size it needs; a
    // user in 40 groups turns 32 into 40 and the next pass succeeds. If count does not grow, it is
    // doubled so the loop still advances.
    int count = 32;
    std::vector<gid_t> groups;
    while (true) {
        groups.resize(static_cast<std::size_t>(count));
        const int previous = count;
        if (getgrouplist(account.name.c_str(), account.gid, groups.data(), &count) >= 0) {
            groups.resize(static_cast<std::size_t>(count));
            break;
        }
        if (count <= previous) {
            count = previous * 2;
        }
    }
    std::vector<std::string> names;
    for (const gid_t gid : groups) {
        // Gids without a group name are skipped, so names can be fewer than groups.
        if (auto name = groupName(gid)) {
            names.push_back(std::move(*name));
        }
    }
    return names;
}

// Only A to Z are folded, so "Host" equals "HOST" while other bytes must match exactly.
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

// Only System::Exception is caught here; anything else reaches the caller's own catch.
std::optional<MachineConfig> loadConfig() {
    try {
        return MachineConfig::Load();
    } catch (const System::Exception&) {
        return std::nullopt;
    }
}

} // namespace

std::string CurrentUserName() noexcept {
    try {
        const auto account = accountByUid(geteuid());
        return account ? account->name : std::string();
    } catch (const std::exception&) {
        return {};
    }
}

std::string ComputerName() noexcept {
    std::array<char, 256> name{};
    // Passing size - 1 keeps the zero-initialised last byte as a terminator even when gethostname
    // truncates.
    if (gethostname(name.data(), name.size() - 1) != 0) {
        return {};
    }
    return name.data();
}

std::optional<AccountPrivilege> LocalAccountPrivilege(std::string_view computer,
                                                      std::string_view user) noexcept {
    try {
        const auto config = loadConfig();
        // Sizes must match, so an empty computer matches only when the host name cannot be read.
        if (!config || !equalsIgnoringAsciiCase(computer, ComputerName())) {
            return std::nullopt;
        }
        // The pin answers before any account lookup, so a pinned user need not exist in
        // /etc/passwd.
        if (const auto pinned = config->GetBool("account.administrator")) {
            return *pinned ? AccountPrivilege::Administrator : AccountPrivilege::User;
        }
        const auto account = localAccount(std::string(user));
        if (!account) {
            return std::nullopt;
        }
        // Uid 0 is an administrator whatever its name.
        if (account->uid == 0) {
            return AccountPrivilege::Administrator;
        }
        for (const auto& name : groupNames(*account)) {
            for (const auto administrators : kAdministratorGroups) {
                // Group names are compared case-sensitively with sudo, wheel and admin.
                if (name == administrators) {
                    return AccountPrivilege::Administrator;
                }
            }
        }
        return AccountPrivilege::User;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::vector<std::string>> DomainControllers() noexcept {
    try {
        return std::vector<std::string>{kDomainController};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::vector<std::string>> UserGroups(std::string_view server, std::string_view user) noexcept {
    try {
        const auto config = loadConfig();
        // Server is compared exactly, so only "nss" gets an answer.
        if (!config || server != kDomainController) {
            return std::nullopt;
        }
        if (const auto pinned = config->GetBool("account.domain_admin")) {
            return *pinned ? std::vector<std::string>{kDomainAdminsGroup} : std::vector<std::string>{};
        }
        // Unlike LocalAccountPrivilege, the whole name service is asked here, not only
        // /etc/passwd.
        const auto account = accountByName(std::string(user));
        if (!account) {
            return std::nullopt;
        }
        return groupNames(*account);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace Halden::Qm::System::Host
