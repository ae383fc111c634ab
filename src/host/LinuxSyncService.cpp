#include "host/SyncService.h"

namespace Halden::Qm::System::Host {

SyncService::~SyncService() = default;

namespace {

class LinuxSyncService final : public SyncService {};

} // namespace

std::unique_ptr<SyncService> MakeLinuxSyncService() { return std::make_unique<LinuxSyncService>(); }

} // namespace Halden::Qm::System::Host
