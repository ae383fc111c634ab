#pragma once

#include <memory>

#include "host/SecurityService.h"

namespace Halden::Qm::System::Host {

// Access rights as Windows keeps them: the DACLs of files and folders, and
// accounts named "DOMAIN\name" (just "name" for an account without a domain,
// such as Everyone).
std::unique_ptr<SecurityService> MakeWindowsSecurityService();

} // namespace Halden::Qm::System::Host
