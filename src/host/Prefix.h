#pragma once

#include <filesystem>

namespace Halden::Qm::System::Host {

// The directory that holds this machine's state: $STANDARD_PREFIX, else
// ${XDG_DATA_HOME:-$HOME/.local/share}/halden-standard. Created (with its
// parents) on first use; throws IO::IOException naming the path when it cannot be.
std::filesystem::path Prefix();

} // namespace Halden::Qm::System::Host
