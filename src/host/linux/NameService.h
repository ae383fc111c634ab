#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Halden::Qm::System::Host {

// Runs one reentrant name-service lookup (getpwuid_r and its kin) into entry,
// growing its buffer while it reports ERANGE; true when an entry was found.
template <typename Entry, typename Lookup> bool LookUpNameService(Entry& entry, Lookup lookup) {
    constexpr std::size_t kMaximumBuffer = 1U << 20;
    std::vector<char> buffer(1024);
    while (true) {
        Entry* result = nullptr;
        const int error = lookup(&entry, buffer.data(), buffer.size(), &result);
        if (error == ERANGE && buffer.size() < kMaximumBuffer) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        return error == 0 && result != nullptr;
    }
}

// The name of a group id; nothing when the name service does not know it.
std::optional<std::string> GroupNameOf(gid_t gid);

// An account's id as the environment gives it (AccountEntry::id): the user id
// in decimal. Root's is kRootAccountId.
inline std::string AccountIdOf(uid_t uid) { return std::to_string(uid); }
inline constexpr std::string_view kRootAccountId = "0";
// The user id of an account id; nothing when id is not a user id in decimal.
std::optional<uid_t> UidOfAccountId(std::string_view id) noexcept;

} // namespace Halden::Qm::System::Host
