#pragma once

#include <optional>
#include <string>

#include "System/Export.h"

// What the library's command asks of the suite-folder insides beyond the
// public interfaces (see CommandSupport.h). Nothing here throws.
namespace Halden::Qm::Standard::CommandSupport {

// Why the suite would not use a folder (UTF-8 Windows path, trimmed as the
// library trims it), in the order the library tests: it does not exist, it is
// not a directory, its drive is not NTFS, its drive is not fixed (anyFixedDrive)
// or not internal fixed, the Users group lacks full control. Nothing when the
// folder is usable.
HALDEN_QM_EXPORT std::optional<std::string> FolderUnusableReason(const std::string& path,
                                                                 bool anyFixedDrive) noexcept;

// Why the suite's preparations and store lookups will not open an existing
// folder to the Users group (UTF-8 Windows path, trimmed as the library trims
// it): the group lacks full control and may not write it already, so only an
// administrator or its owner opens it (standard grant-users). Nothing when
// the folder is missing, is no directory, or would be opened.
HALDEN_QM_EXPORT std::optional<std::string> FolderGrantRefusal(const std::string& path) noexcept;

// Whether the Users group has full control of the folder (trimmed as the
// library trims it).
HALDEN_QM_EXPORT bool UsersHaveFullControl(const std::string& path) noexcept;

} // namespace Halden::Qm::Standard::CommandSupport
