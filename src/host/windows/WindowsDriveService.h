#pragma once

#include <memory>

#include "host/DriveService.h"

namespace Halden::Qm::System::Host {

// The drives as Windows itself knows them: a Windows path is its own host path.
std::unique_ptr<DriveService> MakeWindowsDriveService();

} // namespace Halden::Qm::System::Host
