#include "host/Token.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host/MachineConfig.h"
#include "host/Prefix.h"
#include "host/RegistryHive.h"

namespace Halden::Qm::System::Host {

bool IsTokenElevated() {
    if (const auto pinned = MachineConfig::Load().GetBool("token.elevated")) {
        return *pinned;
    }
    const uid_t user = geteuid();
    if (user == 0) {
        return true;
    }
    // The owner of the machine hive administers this machine; before the hive
    // exists, whoever owns the prefix will make it.
    struct stat info {};
    if (stat(RegistryHive::MachineHiveFile().c_str(), &info) == 0) {
        return info.st_uid == user;
    }
    if (errno != ENOENT) {
        return false;
    }
    return stat(Prefix().c_str(), &info) == 0 && info.st_uid == user;
}

} // namespace Halden::Qm::System::Host
