/*
 * Looks up group names by gid through LookUpNameService with getgrgid_r, and parses decimal
 * account ids into uid_t.
 */
#include "host/linux/NameService.h"

#include <grp.h>

#include <charconv>

namespace Halden::Qm::System::Host {

std::optional<std::string> GroupNameOf(gid_t gid) {
    group entry{};
    std::string name;
    const bool found =
        LookUpNameService(entry, [&](group* out, char* buffer, std::size_t size, group** result) {
            const int error = getgrgid_r(gid, out, buffer, size, result);
            if (error == 0 && *result != nullptr) {
                // gr_name points into buffer, so it is copied here, inside the call.
                name = out->gr_name;
            }
            return error;
        });
    return found ? std::optional<std::string>(name) : std::nullopt;
}

std::optional<uid_t> UidOfAccountId(std::string_view id) noexcept {
    // Digits only: from_chars would take a sign, and "007" is not an id given out.
    if (id.empty() || (id.size() > 1 && id.front() == '0') ||
        id.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    uid_t uid = 0;
    const auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), uid);
    // An id too large for uid_t fails here with result_out_of_range; for a 32-bit uid_t,
    // "4294967296" does.
    if (error != std::errc() || end != id.data() + id.size()) {
        return std::nullopt;
    }
    return uid;
}

} // namespace Halden::Qm::System::Host
