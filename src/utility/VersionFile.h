#pragma once

#include <filesystem>

namespace Halden::Qm::Standard {

// The file the suite's version is read from: version.txt beside the running
// program. Throws HostError when the program's file is unknown.
std::filesystem::path VersionFile();

} // namespace Halden::Qm::Standard
