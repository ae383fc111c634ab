#pragma once

// Access lists a test sets on a folder of its own, in the Linux host's terms:
// POSIX ACLs, the Users group being the host group "users". Chosen by the
// include path (tests/support/linux).
#include <grp.h>
#include <sys/acl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace Halden::Qm::Testing {

namespace FolderAcls {

// Empty when this host has the Users group; otherwise why not, and the test
// skips with it.
inline std::string UsersGroupMissing() {
    return ::getgrnam("users") == nullptr ? "this host has no group users" : "";
}

// Sets the folder's access ACL from its text; empty when done, else why not.
inline std::string Set(const std::filesystem::path& folder, const std::string& text) {
    acl_t acl = acl_from_text(text.c_str());
    if (acl == nullptr) {
        return "acl_from_text refuses " + text;
    }
    const int result = acl_set_file(folder.c_str(), ACL_TYPE_ACCESS, acl);
    acl_free(acl);
    return result == 0 ? "" : "acl_set_file " + text + " failed";
}

// The Users group may read and write the folder, not take full control.
inline std::string UsersReadAndWriteOnly(const std::filesystem::path& folder) {
    return Set(folder, "u::rwx,g::r-x,g:users:rw-,m::rwx,o::r-x");
}

// An entry of an account without a name (the owning group, a group id the
// name service does not know), then one of full control for Users.
inline std::string UnnamedEntryBeforeUsersFullControl(const std::filesystem::path& folder) {
    gid_t unnamed = 4242;
    while (::getgrgid(unnamed) != nullptr) {
        ++unnamed;
    }
    if (::chown(folder.c_str(), static_cast<uid_t>(-1), unnamed) != 0) {
        return "chown to group " + std::to_string(unnamed) + " failed";
    }
    return Set(folder, "u::rwx,g::r-x,g:users:rwx,m::rwx,o::r-x");
}

} // namespace FolderAcls

} // namespace Halden::Qm::Testing
