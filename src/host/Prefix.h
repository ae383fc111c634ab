#pragma once

#include <filesystem>

namespace Halden::Qm::System::Host {

// The directory that holds this machine's state, as the environment in force
// serves it (see LinuxEnvironment). Throws HostError naming the path when it
// cannot be made.
std::filesystem::path Prefix();

} // namespace Halden::Qm::System::Host
