#pragma once

#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>

#include "host/Environment.h"

namespace Halden::Qm::System::Host {

class MachineConfig;

// machine.toml parsed once and again only when the file changed (device, inode,
// size, modification time, owner or mode; a file changed in the last two
// seconds is read again, since file times tick coarsely). A file that is a
// symbolic link, is owned by neither root nor the effective user, or that
// others may write is refused (HostError naming it). Safe across threads.
class MachineConfigCache {
public:
    // The pins of file; an error of the file (HostError, file and line) is
    // thrown again on every call until the file changes.
    std::shared_ptr<const MachineConfig> Get(Environment& environment, const std::filesystem::path& file);

private:
    std::mutex m_mutex;
    bool m_loaded = false;
    bool m_racy = false; // changed too recently for its identity to tell a change
    FileStatus m_identity;
    std::shared_ptr<const MachineConfig> m_config;
    std::exception_ptr m_failure;
};

} // namespace Halden::Qm::System::Host
