#include "host/Token.h"

#include "host/Environment.h"
#include "host/HostError.h"
#include "host/MachineConfig.h"
#include "host/linux/NameService.h"

namespace Halden::Qm::System::Host {

bool IsTokenElevated() { return Environment::Current().IsTokenElevated(); }

bool Environment::IsTokenElevated() {
    // The current environment's services, not this one's: a wrapper in force
    // forwards here and its files and pins apply.
    Environment& environment = Environment::Current();
    if (const auto pinned = environment.MachineConfiguration()->GetBool("token.elevated")) {
        return *pinned;
    }
    const std::string user = environment.EffectiveAccountId();
    if (user == kRootAccountId) {
        return true;
    }
    // The owner of the machine hive administers this machine; before the hive
    // exists, whoever owns the prefix will make it.
    FileStatus hive;
    try {
        hive = environment.Status(environment.MachineHiveFile(), true);
    } catch (const HostError&) {
        return false; // a hive this user cannot even examine is not theirs
    }
    if (hive.Exists()) {
        return hive.owner == user;
    }
    return environment.Status(environment.Prefix(), true).owner == user;
}

} // namespace Halden::Qm::System::Host
