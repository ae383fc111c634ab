#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace Halden::Qm::System::Host {

// Resolves a Windows path "X:\a\b" through the machine's drive map
// (<prefix>/dosdevices/x: links; c: defaults to <prefix>/drive_c), or passes an
// absolute host path "/a/b" through. The path is normalised lexically first, so
// ".." never climbs above the drive's root. Nothing for any other form or an
// unmapped drive. Throws HostError when the prefix or the drive map cannot be
// examined.
std::optional<std::filesystem::path> ResolvePath(std::u16string_view path);

} // namespace Halden::Qm::System::Host
