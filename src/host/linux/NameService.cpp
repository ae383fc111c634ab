#include "host/linux/NameService.h"

#include <grp.h>

namespace Halden::Qm::System::Host {

std::optional<std::string> GroupNameOf(gid_t gid) {
    group entry{};
    std::string name;
    const bool found =
        LookUpNameService(entry, [&](group* out, char* buffer, std::size_t size, group** result) {
            const int error = getgrgid_r(gid, out, buffer, size, result);
            if (error == 0 && *result != nullptr) {
                name = out->gr_name;
            }
            return error;
        });
    return found ? std::optional<std::string>(name) : std::nullopt;
}

} // namespace Halden::Qm::System::Host
