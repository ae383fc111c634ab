#pragma once

#include <filesystem>

#include "host/windows/OpenedOnDrive.h"

namespace Halden::Qm::Standard::RegWriter {

// The folders that hold the audit log, opened name by name from the drive's
// root and held for as long as the log is written (host/windows/OpenedOnDrive.h:
// a link, junction or mount point on the way is refused, and no folder on the
// way can be renamed or removed meanwhile). Each is checked: it must be owned
// by the Administrators group, SYSTEM, TrustedInstaller, Power Users or the
// server's own account, and no one else may replace what it holds (delete, delete a child,
// change its access list or owner); the folder of the log itself, where a
// rotation renames by name, no one else may add an entry to either. Throws
// HostError naming the folder: AccessDenied for a folder others can write,
// InvalidArgument for a path on no drive.
System::Host::Windows::HeldFolders OpenAuditFolders(const std::filesystem::path& file);

// For registration: makes the missing folders of the audit log's path, each
// owned by the Administrators group (by the caller when the system does not
// let it give that owner) with a protected access list: the Administrators
// group and SYSTEM in full, and for a folder on the way, everyone else may
// read it; then checks them all as OpenAuditFolders does.
void MakeAuditFolders(const std::filesystem::path& file);

// The audit log's default path: regwriter-audit.log in the common application
// data folder's Halden\Standard, found without making anything.
std::filesystem::path DefaultAuditFile();

} // namespace Halden::Qm::Standard::RegWriter
