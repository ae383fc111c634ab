#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Halden::Qm::System::Host {

// The longest Windows path taken, in UTF-16 units: MAX_PATH less its terminator.
inline constexpr std::size_t kMaxWindowsPath = 259;
// The longest name of one folder or file, in UTF-8 bytes: the host's own limit,
// which also keeps every NTFS name (255 UTF-16 units) of ASCII text.
inline constexpr std::size_t kMaxNameBytes = 255;

// A Windows path below a drive's root, normalised lexically: the drive letter
// and the names below the root, none of them empty, "." or "..", none holding
// '/' or NUL. Joined below the drive's host directory it can only name that
// directory or something inside it.
struct DrivePath {
    char16_t letter = 0;            // 'A' to 'Z'
    std::vector<std::string> names; // UTF-8

    bool operator==(const DrivePath&) const = default;
};

// Reads "X:\a\b" (either separator, the letter in either case). "." is dropped,
// ".." goes up one name and never above the root, repeated and trailing
// separators count once, trailing dots and spaces of a name are dropped as
// Windows drops them. Nothing, as from a failing system call, for: an empty or
// over-long text; a relative path ("a\b", "\a", "C:a", "C:"); a UNC path
// ("\\server\share"); a device path ("\\.\C:", "\\?\C:\a", "\??\C:", or a
// name of a DOS device such as "CON" or "lpt1.txt"); a control character (NUL
// included), one of <>:"|?* or an unpaired surrogate in a name; a name of only
// dots and spaces, or one too long for the host. Pure: no host is asked.
std::optional<DrivePath> ParseDrivePath(std::u16string_view path);

// The names joined as a relative host path (empty for the root).
std::filesystem::path RelativeHostPath(const DrivePath& path);

// The Windows form "X:\a\b" ("X:\" for the root).
std::u16string WindowsText(const DrivePath& path);

} // namespace Halden::Qm::System::Host
