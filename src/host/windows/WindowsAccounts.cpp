/*
 * Answers the environment's account questions on Windows. Users are found by SID text, by name, or
 * in this machine's account database, and each of these paths ends in entryOfSid. That helper
 * pairs the name from LookupAccountSidW with the SID's text form and rejects anything that is not
 * a user. A lookup that finds nothing gives an empty optional, while EffectiveAccountId throws
 * with the last error. Group names come from the network management calls, local groups first and
 * then global ones.
 */
#include <windows.h>

#include <lm.h>
#include <sddl.h>
// The environment's members carry the names of the Windows macros.
#undef CreateFile

#include <optional>
#include <string>
#include <vector>

#include "host/windows/Handles.h"
#include "host/windows/SidText.h"
#include "host/windows/TokenUser.h"
#include "host/windows/WideText.h"
#include "host/windows/Win32Error.h"
#include "host/windows/WindowsEnvironment.h"

namespace Halden::Qm::System::Host {

namespace {

// NetBuffer frees a buffer returned by the Net API calls through NetApiBufferFree when it goes out
// of scope.
inline void FreeNetBuffer(void* buffer) noexcept { ::NetApiBufferFree(buffer); }
using NetBuffer = Windows::Unique<void*, FreeNetBuffer, std::intptr_t{0}>;

// The name of a user SID in the account database, or nothing when the SID
// is unknown or names a group.
std::optional<std::string> userNameOf(PSID sid) {
    DWORD nameLength = 0;
    DWORD domainLength = 0;
    SID_NAME_USE use = SidTypeUnknown;
    // Sizing call: with null buffers it fails and reports the lengths needed, counting the
    // terminator; a name length of 0 means the SID is unknown.
    LookupAccountSidW(nullptr, sid, nullptr, &nameLength, nullptr, &domainLength, &use);
    if (nameLength == 0) {
        return std::nullopt;
    }
    std::wstring name(nameLength, L'\0');
    // Only name is read afterwards, cut to the length the second call reports, which no longer
    // counts the terminator.
    std::wstring domain(domainLength + 1, L'\0');
    // A SID that resolves to a group, alias or well-known SID fails the SidTypeUser check, so it
    // never gives an entry.
    if (!LookupAccountSidW(nullptr, sid, name.data(), &nameLength, domain.data(), &domainLength, &use) ||
        use != SidTypeUser) {
        return std::nullopt;
    }
    name.resize(nameLength);
    return Windows::Utf8(name);
}

std::optional<AccountEntry> entryOfSid(PSID sid) {
    auto name = userNameOf(sid);
    auto id = Windows::SidText(sid);
    // Both parts must succeed, so a user whose SID cannot be written as text gives no entry at
    // all.
    if (!name || !id) {
        return std::nullopt;
    }
    return AccountEntry{std::move(*name), std::move(*id)};
}

} // namespace

std::string WindowsEnvironment::EffectiveAccountId() {
    auto user = Windows::EffectiveUserSid();
    if (!user) {
        // EffectiveUserSid leaves the system's error as the last error, and that error is what the
        // thrown message reports.
        Windows::ThrowLastError("cannot read the user of the process token", {});
    }
    const auto id = Windows::SidText(user->data());
    if (!id) {
        Windows::ThrowLastError("cannot write the process user's SID as text", {});
    }
    return *id;
}

std::optional<AccountEntry> WindowsEnvironment::AccountById(std::string_view id) {
    const std::wstring text = Windows::WideFromUtf8(id);
    Windows::UniqueLocal sid;
    // Only the text form of a SID; ConvertStringSidToSidW would also take
    // the two-letter aliases ("BA"), which are groups, never a user's id.
    if (id.substr(0, 2) != "S-" ||
        !ConvertStringSidToSidW(text.c_str(), reinterpret_cast<PSID*>(sid.Receive()))) {
        return std::nullopt;
    }
    // The entry's id is written out again from the SID by SidText, not copied from the argument.
    return entryOfSid(sid.Get());
}

std::optional<AccountEntry> WindowsEnvironment::AccountByName(std::string_view name) {
    if (name.empty()) {
        return std::nullopt; // LookupAccountNameW takes the empty name as the machine's domain
    }
    const std::wstring wanted = Windows::WideFromUtf8(name);
    DWORD sidSize = 0;
    DWORD domainLength = 0;
    SID_NAME_USE use = SidTypeUnknown;
    // Sizing call as in userNameOf; a SID size of 0 means the name is not known.
    LookupAccountNameW(nullptr, wanted.c_str(), nullptr, &sidSize, nullptr, &domainLength, &use);
    if (sidSize == 0) {
        return std::nullopt;
    }
    std::vector<BYTE> sid(sidSize);
    std::wstring domain(domainLength + 1, L'\0');
    // A name that resolves to a group, domain or alias fails the SidTypeUser check and gives
    // nothing.
    if (!LookupAccountNameW(nullptr, wanted.c_str(), sid.data(), &sidSize, domain.data(), &domainLength,
                            &use) ||
        use != SidTypeUser) {
        return std::nullopt;
    }
    // Going through entryOfSid gives the name as the account database spells it, not as the caller
    // wrote it.
    return entryOfSid(sid.data());
}

std::optional<AccountEntry> WindowsEnvironment::LocalAccount(std::string_view name) {
    if (name.empty()) {
        return std::nullopt;
    }
    const std::wstring wanted = Windows::WideFromUtf8(name);
    NetBuffer buffer;
    // Level 0 is the name alone: enough to know this machine's database holds it.
    if (NetUserGetInfo(nullptr, wanted.c_str(), 0, reinterpret_cast<LPBYTE*>(buffer.Receive())) !=
        NERR_Success) {
        // The null server name asks this machine's own database, so any failure, a name known only
        // elsewhere included, gives nothing.
        return std::nullopt;
    }
    // The database's spelling of the name is passed to AccountByName, which finds the SID and
    // checks that it names a user.
    return AccountByName(Windows::Utf8(static_cast<const USER_INFO_0*>(buffer.Get())->usri0_name));
}

// Failures of either call are ignored, so an unknown user gives an empty list and a single failure
// gives a partial one, never an error.
std::vector<std::string> WindowsEnvironment::GroupNames(const AccountEntry& account) {
    const std::wstring user = Windows::WideFromUtf8(account.name);
    std::vector<std::string> names;
    NetBuffer local;
    DWORD read = 0;
    DWORD total = 0;
    // LG_INCLUDE_INDIRECT adds the local groups the user belongs to through a global group, and
    // MAX_PREFERRED_LENGTH lets the system allocate room for the entries.
    if (NetUserGetLocalGroups(nullptr, user.c_str(), 0, LG_INCLUDE_INDIRECT,
                              reinterpret_cast<LPBYTE*>(local.Receive()), MAX_PREFERRED_LENGTH, &read,
                              &total) == NERR_Success) {
        const auto* entries = static_cast<const LOCALGROUP_USERS_INFO_0*>(local.Get());
        for (DWORD i = 0; i < read; ++i) {
            names.push_back(Windows::Utf8(entries[i].lgrui0_name));
        }
    }
    // read and total are reused; the second call sets them again before its loop reads them.
    NetBuffer global;
    // Global groups are appended after the local ones without removing duplicates, so a name found
    // in both lists appears twice.
    if (NetUserGetGroups(nullptr, user.c_str(), 0, reinterpret_cast<LPBYTE*>(global.Receive()),
                         MAX_PREFERRED_LENGTH, &read, &total) == NERR_Success) {
        const auto* entries = static_cast<const GROUP_USERS_INFO_0*>(global.Get());
        for (DWORD i = 0; i < read; ++i) {
            names.push_back(Windows::Utf8(entries[i].grui0_name));
        }
    }
    return names;
}

} // namespace Halden::Qm::System::Host
