#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Halden::Qm::System::Host {

// Privilege level of an account, numbered as the Windows account database
// numbers it.
enum class AccountPrivilege : std::uint32_t {
    Guest = 0,
    User = 1,
    Administrator = 2,
};

// The name of the account the process runs as (its effective uid; on Windows
// GetUserNameW), or the empty text when the name service does not know it.
std::string CurrentUserName() noexcept;

// This machine's name (the host name; on Windows the NetBIOS name,
// GetComputerNameW), or the empty text.
std::string ComputerName() noexcept;

// The privilege of user as a local account of computer. A local account is one
// with an entry in /etc/passwd; it is an administrator when it is root or a
// member of the group sudo, wheel or admin. The pin [account] administrator of
// machine.toml makes the user a local account with that answer. Nothing when
// user is not a local account, computer names another machine, or machine.toml
// cannot be read.
// On Windows: the privilege level the account database of this machine keeps
// for user (NetUserGetInfo, level 1). computer is empty or this machine's name
// (ASCII letters without regard to case); nothing for another machine's name
// (it is never asked), a user the database does not hold, or a failed query.
std::optional<AccountPrivilege> LocalAccountPrivilege(std::string_view computer,
                                                      std::string_view user) noexcept;

// The servers that answer for the domain. The name service switch stands in for
// the domain's controllers: the one controller "nss". Never nothing on Linux;
// the optional mirrors a domain query that can fail.
// On Windows: a controller of the primary domain that answers
// (NetGetAnyDCName), then the primary and backup controllers the browser
// lists (NetServerEnum), each once, without the leading "\\". No server on a
// machine in a workgroup; nothing when the machine is in a domain but no
// controller is found, or its membership cannot be read.
std::optional<std::vector<std::string>> DomainControllers() noexcept;

// The names of the groups of user as server knows them (the user's groups from
// the name service), or, with the pin [account] domain_admin, {"Domain Admins"}
// when it is true and no group when it is false. Nothing when the server is not
// one of DomainControllers(), the user is unknown, or machine.toml cannot be read.
// On Windows: the global groups server reports for user (NetUserGetGroups,
// level 0; an empty server is this machine); nothing when the query fails.
std::optional<std::vector<std::string>> UserGroups(std::string_view server, std::string_view user) noexcept;

} // namespace Halden::Qm::System::Host
