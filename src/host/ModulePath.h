#pragma once

#include <filesystem>

namespace Halden::Qm::System::Host {

// The file of the module (shared library or program) that contains this code,
// or an empty path when the loader cannot tell (on Windows: the loader's full
// path of the module, GetModuleFileNameW).
std::filesystem::path OwnModuleFile();

} // namespace Halden::Qm::System::Host
