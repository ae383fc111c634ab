#include "host/Token.h"

#include <windows.h>

#include <vector>

#include "host/Environment.h"
#include "host/windows/Handles.h"
#include "host/windows/Win32Error.h"

namespace Halden::Qm::System::Host {

namespace {

// A SID from AllocateAndInitializeSid, freed with FreeSid.
inline void FreeAllocatedSid(PSID sid) noexcept { ::FreeSid(sid); }
using UniqueSid = Windows::Unique<PSID, FreeAllocatedSid, std::intptr_t{0}>;

// The token's groups (TOKEN_GROUPS), in a buffer aligned for it.
std::vector<TOKEN_GROUPS> tokenGroups(HANDLE token) {
    DWORD size = 0;
    if (!::GetTokenInformation(token, TokenGroups, nullptr, 0, &size) &&
        ::GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
        Windows::ThrowLastError("reading the groups of the process token");
    }
    std::vector<TOKEN_GROUPS> buffer(size / sizeof(TOKEN_GROUPS) + 1);
    if (!::GetTokenInformation(token, TokenGroups, buffer.data(),
                               static_cast<DWORD>(buffer.size() * sizeof(TOKEN_GROUPS)), &size)) {
        Windows::ThrowLastError("reading the groups of the process token");
    }
    return buffer;
}

} // namespace

bool IsTokenElevated() { return Environment::Current().IsTokenElevated(); }

bool Environment::IsTokenElevated() {
    // The process token counts as elevated when it holds BUILTIN\Administrators
    // enabled. That is what "elevated" means to the library's callers (rights
    // over the machine's keys and files): a filtered administrator token under
    // User Account Control holds the group for deny only and does not count,
    // and an elevated token of an account outside the group (TokenElevation
    // says elevated for a backup operator too) does not count either. The
    // answer is the same before Vista, where no token is filtered.
    Windows::UniqueHandle token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.Receive())) {
        Windows::ThrowLastError("opening the process token");
    }
    SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
    UniqueSid administrators;
    if (!::AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0,
                                    0, 0, 0, 0, 0, administrators.Receive())) {
        Windows::ThrowLastError("making the Administrators group's SID");
    }
    const std::vector<TOKEN_GROUPS> buffer = tokenGroups(token.Get());
    const TOKEN_GROUPS& groups = buffer.front();
    for (DWORD index = 0; index < groups.GroupCount; ++index) {
        // The array is declared with one element and continues past it.
        const SID_AND_ATTRIBUTES& group = (&groups.Groups[0])[index];
        if ((group.Attributes & SE_GROUP_ENABLED) != 0 && ::EqualSid(group.Sid, administrators.Get())) {
            return true;
        }
    }
    return false;
}

} // namespace Halden::Qm::System::Host
