#pragma once

#include <memory>

#include "host/SyncService.h"

namespace Halden::Qm::System::Host {

// The system's named mutexes, in the caller's session namespace: the mutex of
// a name is the one every program of the session opens by that name (see the
// source for the names the system cannot take as they are).
std::unique_ptr<SyncService> MakeWindowsSyncService();

} // namespace Halden::Qm::System::Host
