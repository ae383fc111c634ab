#pragma once

#include <memory>

namespace Halden::Qm::System::Host {

// Named kernel objects shared between processes: a named mutex lives in a
// namespace derived from the prefix, so two prefixes never share one.
class SyncService {
public:
    virtual ~SyncService();
};

// The host's own sync service.
std::unique_ptr<SyncService> MakeLinuxSyncService();

} // namespace Halden::Qm::System::Host
