/*
 * Finds the file holding this code by calling dladdr on one of its own functions, canonicalized
 * when possible.
 */
#include "host/ModulePath.h"

#include <dlfcn.h>

#include <system_error>

namespace Halden::Qm::System::Host {

std::filesystem::path OwnModuleFile() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&OwnModuleFile), &info) == 0 || info.dli_fname == nullptr ||
        *info.dli_fname == '\0') {
        return {};
    }
    std::error_code error;
    auto resolved = std::filesystem::canonical(info.dli_fname, error);
    // If the path cannot be resolved, the name dladdr reported is returned.
    return error ? std::filesystem::path(info.dli_fname) : resolved;
}

} // namespace Halden::Qm::System::Host
