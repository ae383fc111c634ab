#pragma once

#include <windows.h>

#include <optional>

#include "../AuditLog.h"

namespace Halden::Qm::Standard::RegWriter::Windows {

// The caller of the COM call under way, from its token (never from what it
// says): the server impersonates it (CoImpersonateClient), reads the user SID
// and account name of the thread's token and reverts before returning. The
// peer's user is "sid=S-1-5-...", its detail name="DOMAIN\\user" (escaped as
// audit names are; "-" when the account has no name). Nothing when the call
// cannot be impersonated or the token read: failure then holds the HRESULT.
std::optional<Peer> CallerOfCurrentCall(HRESULT& failure);

// The peer audit lines name when the caller could not be identified.
Peer UnidentifiedCaller();

} // namespace Halden::Qm::Standard::RegWriter::Windows
