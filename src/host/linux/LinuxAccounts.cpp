/*
 * Implements LinuxEnvironment's account queries on the system's user database. AccountById and
 * AccountByName resolve through the name service with getpwuid_r and getpwnam_r, run inside
 * LookUpNameService, which supplies the entry and its buffer. LocalAccount instead scans only the
 * local account file, so it finds only accounts written there. GroupNames first confirms the
 * account's name and id through the name service. It then lists the account's groups with
 * getgrouplist and turns each id into a name.
 */
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/linux/LinuxEnvironment.h"
#include "host/linux/NameService.h"

namespace Halden::Qm::System::Host {

namespace {

constexpr const char* kLocalAccountFile = "/etc/passwd";
constexpr std::size_t kInitialBuffer = 1024;
// LocalAccount doubles its buffer from 1024 bytes until it reaches this bound (1 MiB). An entry
// that still reports ERANGE at that size yields nothing.
constexpr std::size_t kMaximumBuffer = 1U << 20;

// Closes the file when LocalAccount's unique_ptr goes out of scope, on every return path.
struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

AccountEntry entryOf(const passwd& entry) { return AccountEntry{entry.pw_name, AccountIdOf(entry.pw_uid)}; }

// The primary group of an account, from the name service's entry of its name
// and id; nothing when the name service does not know that account.
std::optional<gid_t> primaryGroupOf(const AccountEntry& account) {
    passwd entry{};
    std::optional<gid_t> group;
    LookUpNameService(entry, [&](passwd* out, char* buffer, std::size_t size, passwd** result) {
        const int error = getpwnam_r(account.name.c_str(), out, buffer, size, result);
        // The id check rejects a name whose entry now carries a different uid than the
        // AccountEntry holds, so such an account gets no primary group and therefore no groups.
        if (error == 0 && *result != nullptr && AccountIdOf(out->pw_uid) == account.id) {
            group = out->pw_gid;
        }
        return error;
    });
    return group;
}

} // namespace

std::optional<AccountEntry> LinuxEnvironment::AccountById(std::string_view id) {
    const std::optional<uid_t> uid = UidOfAccountId(id);
    if (!uid) {
        return std::nullopt;
    }
    passwd entry{};
    AccountEntry account;
    const bool found =
        LookUpNameService(entry, [&](passwd* out, char* buffer, std::size_t size, passwd** result) {
            const int error = getpwuid_r(*uid, out, buffer, size, result);
            if (error == 0 && *result != nullptr) {
                account = entryOf(*out);
            }
            return error;
        });
    return found ? std::optional<AccountEntry>(account) : std::nullopt;
}

std::optional<AccountEntry> LinuxEnvironment::AccountByName(std::string_view name) {
    const std::string wanted(name);
    passwd entry{};
    AccountEntry account;
    const bool found =
        LookUpNameService(entry, [&](passwd* out, char* buffer, std::size_t size, passwd** result) {
            const int error = getpwnam_r(wanted.c_str(), out, buffer, size, result);
            if (error == 0 && *result != nullptr) {
                account = entryOf(*out);
            }
            return error;
        });
    return found ? std::optional<AccountEntry>(account) : std::nullopt;
}

std::optional<AccountEntry> LinuxEnvironment::LocalAccount(std::string_view name) {
    // The "e" mode flag opens the file with close-on-exec.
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
        // Reaching the end of the file without a match, or any error other than a retried ERANGE,
        // yields nothing.
        if (error != 0 || result == nullptr) {
            return std::nullopt;
        }
        // Names are compared exactly, and the first matching entry wins.
        if (name == entry.pw_name) {
            return entryOf(entry);
        }
    }
}

std::vector<std::string> LinuxEnvironment::GroupNames(const AccountEntry& account) {
    // An account the name service does not confirm has no groups.
    const std::optional<gid_t> primary = primaryGroupOf(account);
    if (!primary) {
        return {};
    }
    // getgrouplist returns -1 when the array is too small, and may store the needed size in count.
    // The array starts at 32 entries.
    int count = 32;
    std::vector<gid_t> groups;
    while (true) {
        groups.resize(static_cast<std::size_t>(count));
        const int previous = count;
        if (getgrouplist(account.name.c_str(), *primary, groups.data(), &count) >= 0) {
            groups.resize(static_cast<std::size_t>(count));
            break;
        }
        // If count was not raised, the array doubles instead, so each retry grows it.
        if (count <= previous) {
            count = previous * 2;
        }
    }
    std::vector<std::string> names;
    for (const gid_t gid : groups) {
        // A group id with no name is left out of the result.
        if (auto name = GroupNameOf(gid)) {
            names.push_back(std::move(*name));
        }
    }
    return names;
}

} // namespace Halden::Qm::System::Host
