/*
 * Answers account questions through the Win32 and network management APIs: the current user and
 * computer names, a local account's privilege, the domain's controllers and a user's groups on a
 * server. Each public function catches every exception and reports failure as an empty string or
 * nothing. Buffers the network functions allocate are held in NetBuffer, which frees them with
 * NetApiBufferFree. DomainControllers gathers server names through addServer, which strips UNC
 * backslashes and drops repeats.
 */
#include "host/Accounts.h"

#include <windows.h>

#include <lm.h>

#include <string>

#include "host/windows/Handles.h"
#include "host/windows/WideText.h"

namespace Halden::Qm::System::Host {

namespace {

// A buffer the network management functions allocated.
inline void FreeNetBuffer(void* buffer) noexcept { ::NetApiBufferFree(buffer); }
using NetBuffer = Windows::Unique<void*, FreeNetBuffer, std::intptr_t{0}>;

// Names are compared as the account database compares them: ASCII letters
// without regard to case (computer names are ASCII; others compare exactly).
bool equalsIgnoringAsciiCase(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    const auto lower = [](wchar_t c) {
        // Only A to Z are folded; every other character, including non-ASCII letters, must match
        // exactly.
        return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
    };
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

std::wstring computerNameWide() {
    // On overflow GetComputerNameW sets size to the length needed with the terminator; on success
    // size is the name's length without it, so resize trims the spare room.
    std::wstring name(MAX_COMPUTERNAME_LENGTH + 1, L'\0');
    DWORD size = static_cast<DWORD>(name.size());
    if (!::GetComputerNameW(name.data(), &size)) {
        if (::GetLastError() != ERROR_BUFFER_OVERFLOW) {
            return {};
        }
        name.assign(size, L'\0'); // size now counts the terminator
        if (!::GetComputerNameW(name.data(), &size)) {
            return {};
        }
    }
    name.resize(size);
    return name;
}

// A server name as the network functions report it may carry the UNC "\\".
std::string serverName(const wchar_t* name) {
    std::wstring_view text(name == nullptr ? L"" : name);
    // Every leading backslash goes, so \\DC1 becomes DC1; a null name gives an empty string, which
    // addServer skips.
    while (!text.empty() && text.front() == L'\\') {
        text.remove_prefix(1);
    }
    return Windows::Utf8(text);
}

void addServer(std::vector<std::string>& servers, const wchar_t* name) {
    std::string server = serverName(name);
    if (server.empty()) {
        return;
    }
    const std::wstring wide = Windows::WideFromUtf8(server);
    // Repeats are dropped by the case-folding comparison, keeping the first spelling seen; each
    // stored name is widened again for the test.
    for (const auto& known : servers) {
        if (equalsIgnoringAsciiCase(Windows::WideFromUtf8(known), wide)) {
            return;
        }
    }
    servers.push_back(std::move(server));
}

} // namespace

std::string CurrentUserName() noexcept {
    try {
        std::wstring name(UNLEN + 1, L'\0');
        DWORD size = static_cast<DWORD>(name.size());
        if (!::GetUserNameW(name.data(), &size)) {
            // On ERROR_INSUFFICIENT_BUFFER size holds the length needed, and the second call fills
            // a buffer of exactly that size.
            if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
                return {};
            }
            name.assign(size, L'\0');
            if (!::GetUserNameW(name.data(), &size)) {
                return {};
            }
        }
        // size counts the terminator
        name.resize(size > 0 ? size - 1 : 0);
        return Windows::Utf8(name);
    } catch (...) {
        return {};
    }
}

std::string ComputerName() noexcept {
    try {
        return Windows::Utf8(computerNameWide());
    } catch (...) {
        return {};
    }
}

std::optional<AccountPrivilege> LocalAccountPrivilege(std::string_view computer,
                                                      std::string_view user) noexcept {
    try {
        // Only this machine's own accounts are asked: another machine's
        // database is never contacted from here.
        const std::wstring computerWide = Windows::WideFromUtf8(computer);
        // An empty computer name stands for this machine; any other name must match it ignoring
        // ASCII case.
        if (!computerWide.empty() && !equalsIgnoringAsciiCase(computerWide, computerNameWide())) {
            return std::nullopt;
        }
        const std::wstring userWide = Windows::WideFromUtf8(user);
        if (userWide.empty()) {
            return std::nullopt;
        }
        NetBuffer buffer;
        // A null server asks the local account database; level 1 returns a USER_INFO_1, read below
        // for its privilege.
        if (::NetUserGetInfo(nullptr, userWide.c_str(), 1, reinterpret_cast<LPBYTE*>(buffer.Receive())) !=
                NERR_Success ||
            !buffer) {
            return std::nullopt; // not a local account (NERR_UserNotFound), or no answer
        }
        // Privilege values other than guest, user and administrator give nothing.
        switch (static_cast<const USER_INFO_1*>(buffer.Get())->usri1_priv) {
        case USER_PRIV_GUEST:
            return AccountPrivilege::Guest;
        case USER_PRIV_USER:
            return AccountPrivilege::User;
        case USER_PRIV_ADMIN:
            return AccountPrivilege::Administrator;
        default:
            return std::nullopt;
        }
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<std::vector<std::string>> DomainControllers() noexcept {
    try {
        NetBuffer joinedName;
        NETSETUP_JOIN_STATUS status = NetSetupUnknownStatus;
        // Only the join status is used; the joined name buffer is just freed.
        if (::NetGetJoinInformation(nullptr, reinterpret_cast<LPWSTR*>(joinedName.Receive()), &status) !=
            NERR_Success) {
            return std::nullopt;
        }
        if (status != NetSetupDomainName) {
            return std::vector<std::string>{}; // a workgroup: no controllers to ask
        }
        std::vector<std::string> servers;
        // A controller of the primary domain that answers now (the browser
        // list below is gone where SMB1 is turned off); any controller of the
        // domain knows its groups.
        NetBuffer located;
        if (::NetGetAnyDCName(nullptr, nullptr, reinterpret_cast<LPBYTE*>(located.Receive())) ==
                NERR_Success &&
            located) {
            addServer(servers, static_cast<const wchar_t*>(located.Get()));
        }
        // Then the primary and backup controllers the browser lists.
        NetBuffer listed;
        DWORD read = 0;
        DWORD total = 0;
        // Level 101 with MAX_PREFERRED_LENGTH lets the function size the buffer; only the read
        // entries are walked, and any result other than NERR_Success skips the list.
        if (::NetServerEnum(nullptr, 101, reinterpret_cast<LPBYTE*>(listed.Receive()), MAX_PREFERRED_LENGTH,
                            &read, &total, SV_TYPE_DOMAIN_CTRL | SV_TYPE_DOMAIN_BAKCTRL, nullptr,
                            nullptr) == NERR_Success &&
            listed) {
            const auto* entries = static_cast<const SERVER_INFO_101*>(listed.Get());
            for (DWORD index = 0; index < read; ++index) {
                addServer(servers, entries[index].sv101_name);
            }
        }
        if (servers.empty()) {
            return std::nullopt; // joined, but no controller could be found
        }
        // The located controller, when found, comes first, followed by listed ones not already
        // present.
        return servers;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<std::vector<std::string>> UserGroups(std::string_view server, std::string_view user) noexcept {
    try {
        const std::wstring serverWide = Windows::WideFromUtf8(server);
        const std::wstring userWide = Windows::WideFromUtf8(user);
        if (userWide.empty()) {
            return std::nullopt;
        }
        NetBuffer buffer;
        DWORD read = 0;
        DWORD total = 0;
        // An empty server name becomes null, which queries the local computer; level 0 gives names
        // only.
        if (::NetUserGetGroups(serverWide.empty() ? nullptr : serverWide.c_str(), userWide.c_str(), 0,
                               reinterpret_cast<LPBYTE*>(buffer.Receive()), MAX_PREFERRED_LENGTH, &read,
                               &total) != NERR_Success ||
            !buffer) {
            return std::nullopt;
        }
        std::vector<std::string> groups;
        const auto* entries = static_cast<const GROUP_USERS_INFO_0*>(buffer.Get());
        for (DWORD index = 0; index < read; ++index) {
            // A null group name is kept as an empty string, so the list keeps one entry per group
            // read.
            groups.push_back(
                Windows::Utf8(entries[index].grui0_name == nullptr ? L"" : entries[index].grui0_name));
        }
        return groups;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace Halden::Qm::System::Host
