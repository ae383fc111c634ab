#pragma once

#include <memory>

#include "host/Environment.h"
#include "host/RegistryHive.h"

namespace Halden::Qm::System::Host {

// The system registry's HKEY_LOCAL_MACHINE (HiveName::Machine) or
// HKEY_CURRENT_USER (HiveName::User) of the calling process, behind the hive
// interface. Opened read-only, every write throws AccessDenied; opened
// writable, a write the system refuses throws AccessDenied as well. Values of
// kinds the interface has no name for come back as bytes (see the source).
std::shared_ptr<RegistryHive> MakeWindowsRegistryHive(HiveName hive, bool writable);

} // namespace Halden::Qm::System::Host
