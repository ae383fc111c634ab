#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <optional>
#include <string>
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

} // namespace Halden::Qm::System::Host
