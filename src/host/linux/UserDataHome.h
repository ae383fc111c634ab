#pragma once

#include <filesystem>
#include <optional>

namespace Halden::Qm::System::Host {

// The effective user's data folder as the base directory rules name it:
// $XDG_DATA_HOME when it is an absolute path, else <home>/.local/share, home
// being $HOME when absolute, else the home of the user's account entry. A
// relative value is ignored, as those rules ask. Nothing when no home is known.
std::optional<std::filesystem::path> DataHome();

// DataHome, resolved, when it is the user's own: the nearest folder of it that
// exists is owned by the user (not merely by root, as / is for an account
// whose home does not exist), and it and every folder above it are trusted
// (see TrustedPath.h). Nothing otherwise; nothing is made.
std::optional<std::filesystem::path> OwnDataHome();

} // namespace Halden::Qm::System::Host
