#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace Halden::Qm::System::Host {

// The host path of a path the base library is given: a Windows path "X:\a\b"
// through the machine's drives (DriveService::ResolvePath, the one resolver:
// lexical normalisation, ".." never above the drive's root, relative, UNC and
// device paths refused), or an absolute host path "/a/b", normalised lexically.
// Nothing for any other form, an absent drive or a host path holding NUL.
// Throws HostError when machine.toml or the drive map cannot be read.
std::optional<std::filesystem::path> ResolvePath(std::u16string_view path);

} // namespace Halden::Qm::System::Host
