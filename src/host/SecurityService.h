#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Halden::Qm::System::Host {

// File access masks as Windows numbers them.
inline constexpr std::uint32_t kFileAllAccess = 0x1F01FF;
inline constexpr std::uint32_t kFileGenericRead = 0x120089;
inline constexpr std::uint32_t kFileGenericWrite = 0x120116;
inline constexpr std::uint32_t kFileGenericExecute = 0x1200A0;

// Well-known accounts by their Windows SID type (WELL_KNOWN_SID_TYPE).
inline constexpr std::uint32_t kWinWorldSid = 1;              // Everyone
inline constexpr std::uint32_t kWinAuthenticatedUserSid = 17; // Authenticated Users
inline constexpr std::uint32_t kWinBuiltinUsersSid = 27;

// One entry of a file's access list as Windows shows it.
struct AccessEntry {
    enum class Type { Allow, Deny };

    // The account's name; nothing when its id has no name (an orphaned account).
    std::optional<std::string> account;
    std::uint32_t mask = 0;
    Type type = Type::Allow;

    bool operator==(const AccessEntry&) const = default;
};

// Access rights of files and folders. A folder's access list is its POSIX
// ACL; the built-in Users group is the host group "users". Names are UTF-8.
//
// How an access ACL reads as a Windows access list, entry by entry in the
// ACL's own order (owner, named users, owning group, named groups, other):
// - the owner entry is the owning user, the owning-group entry the owning
//   group, named entries their user or group; an id that the name service
//   does not know has no name;
// - the entries of the group class (named users, the owning group, named
//   groups) carry the rights that the ACL's mask leaves them, as the kernel
//   grants them; the mask itself is no entry;
// - the other entry is "Everyone";
// - rwx is full control (0x1F01FF); anything less is the union of the generic
//   rights of its bits (r FILE_GENERIC_READ, w FILE_GENERIC_WRITE, x
//   FILE_GENERIC_EXECUTE), never full control;
// - every entry allows: POSIX ACLs have no deny entries.
class SecurityService {
public:
    virtual ~SecurityService();

    // The name of a well-known account as the name service knows it; nothing
    // for an account the host does not have. On Linux: the Users group is
    // the group "users", Everyone the name of the ACL's other entry; there
    // are no others.
    virtual std::optional<std::string> WellKnownAccountName(std::uint32_t sidType) = 0;

    // The access list of a file or folder (symbolic links followed). Throws
    // HostError when it cannot be read; on a file system without ACLs that is
    // an IoFailure that says so.
    virtual std::vector<AccessEntry> ReadAccessList(const std::filesystem::path& path) = 0;

    // Gives the account (a group, else a user, by name) full control (rwx) of
    // the file or folder named: a symbolic link anywhere on the way below its
    // drive's root, the last name included, and a drive's root itself (by
    // name or by identity) are refused as AccessDenied; files and folders made in a folder later inherit the
    // grant through its default ACL. The ACL's mask is widened to rwx so that
    // the grant takes effect. Throws HostError when the account is unknown or
    // the ACL cannot be read or written (a file system without ACLs included).
    virtual void GrantFullControl(const std::filesystem::path& path, std::string_view account) = 0;
};

// The host's own security service.
std::unique_ptr<SecurityService> MakeLinuxSecurityService();

} // namespace Halden::Qm::System::Host
