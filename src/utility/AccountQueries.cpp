/*
 * Answers two administrator questions through host queries: whether the process token is elevated,
 * and whether the current user holds administrator rights, first as a local account and otherwise
 * through the Domain Admins group on each domain controller. IsRunningAsAdministrator goes through
 * isMemberOfBuiltinGroup, and IsAdministratorAccount falls back to isDomainAdminOnAnyController,
 * which asks isUserInDomainAdmins for each controller in turn.
 */
#include <cstdint>
#include <exception>

#include "System/Exception.h"
#include "host/Accounts.h"
#include "host/Token.h"
#include "platform/VersionCache.h"
#include "utility/StandardUtility.h"

namespace Halden::Qm::Standard {

namespace {

constexpr std::uint32_t kDomainAliasRidAdmins = 0x220; // BUILTIN Administrators
const System::String kDomainAdminsGroup(u"Domain Admins");

} // namespace

bool StandardUtility::IsRunningAsAdministrator() {
    std::uint32_t isMember = 0;
    // The result of the check is ignored: when it cannot run, isMember keeps its 0 and the answer
    // is false.
    isMemberOfBuiltinGroup(kDomainAliasRidAdmins, &isMember);
    return isMember == 1;
}

// Returns whether the check ran; *isMember is written only after the pointer and platform tests
// pass, and becomes 1 only for the Administrators rid on an elevated token.
bool StandardUtility::isMemberOfBuiltinGroup(std::uint32_t rid, std::uint32_t* isMember) {
    if (isMember == nullptr) {
        return false;
    }
    if (GetCachedOsVersion().platform != kPlatformWin32Nt) {
        return false;
    }
    *isMember = 0;
    // The host token holds one builtin group, Administrators, and holds it
    // enabled exactly when it is elevated; a token that cannot be read is no check.
    bool elevated = false;
    try {
        elevated = System::Host::IsTokenElevated();
    } catch (const std::exception&) {
        return false; // machine.toml cannot be read
    }
    if (rid == kDomainAliasRidAdmins && elevated) {
        *isMember = 1;
    }
    return true;
}

bool StandardUtility::IsAdministratorAccount() {
    const System::String user = System::String::FromUtf8(System::Host::CurrentUserName());
    const System::String computer = System::String::FromUtf8(System::Host::ComputerName());
    const auto privilege = System::Host::LocalAccountPrivilege(computer.ToUtf8(), user.ToUtf8());
    // An account with a local privilege level is judged by that level alone; only a missing one
    // reaches the domain query.
    if (privilege) {
        return *privilege == System::Host::AccountPrivilege::Administrator;
    }
    // Not a local account: ask the domain.
    return isDomainAdminOnAnyController(user);
}

bool StandardUtility::isDomainAdminOnAnyController(const System::String& user) {
    const auto controllers = System::Host::DomainControllers();
    if (!controllers) {
        return false;
    }
    // The first controller reporting membership ends the search; no controller list, or none
    // reporting it, gives false.
    for (const auto& controller : *controllers) {
        if (isUserInDomainAdmins(System::String::FromUtf8(controller), user)) {
            return true;
        }
    }
    return false;
}

bool StandardUtility::isUserInDomainAdmins(const System::String& server, const System::String& user) {
    const auto groups = System::Host::UserGroups(server.ToUtf8(), user.ToUtf8());
    if (!groups) {
        return false;
    }
    for (const auto& group : *groups) {
        if (System::String::Compare(System::String::FromUtf8(group), kDomainAdminsGroup, true) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace Halden::Qm::Standard
