#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace Halden::Qm::System::Host {

// What a process may take from the file system as its own: a folder or file
// owned by root or by the effective user that no one else may write (the rule
// ssh's StrictModes follows). Anything else could be chosen by another local
// user: a prefix in his folder, a drive map he may relink, pins he may edit.
// The checks throw HostError (AccessDenied) naming the path that failed and
// why; what names the thing refused ("the prefix").

// Why an entry of the given lstat cannot be trusted by user, or nothing. A
// folder that others may write passes when sticky is allowed and it has the
// sticky bit (as /tmp: no one there removes or renames what another owns).
std::string Distrust(const struct stat& info, uid_t user, bool stickyAllowed);

// An absolute path without symbolic links (as std::filesystem::canonical
// gives): every folder above it must be trusted (sticky ones allowed), and the
// folder itself must be trusted and closed to writers other than its owner,
// unless it is a shared folder that something is to be made in (sticky is
// enough then, as above it).
void CheckTrustedFolderPath(const std::filesystem::path& folder, std::string_view what,
                            bool sharedFolder = false);

// One entry inside a trusted folder: not a symbolic link, a folder or a
// regular file as asked, and trusted. A missing entry passes (false); true
// when it is there.
bool CheckTrustedEntry(const std::filesystem::path& entry, bool folder, std::string_view what);

} // namespace Halden::Qm::System::Host
