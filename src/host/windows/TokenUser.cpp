/*
 * Reads the TokenUser information of the calling thread's token, or of the process token when the
 * thread has none, and returns its own copy of the SID bytes that record points at.
 */
#include "host/windows/TokenUser.h"

#include "host/windows/Handles.h"

namespace Halden::Qm::System::Host::Windows {

std::optional<std::vector<BYTE>> EffectiveUserSid() {
    UniqueHandle token;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, token.Receive()) &&
        !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Receive())) {
        return std::nullopt;
    }
    DWORD size = 0;
    // This sizing call fails with null output; only the size it reports matters, and 0 means the
    // token could not be read.
    GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &size);
    if (size == 0) {
        return std::nullopt;
    }
    std::vector<BYTE> user(size);
    if (!GetTokenInformation(token.Get(), TokenUser, user.data(), size, &size)) {
        return std::nullopt;
    }
    // The SID alone, out of the TOKEN_USER that holds it.
    const PSID sid = reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid;
    const auto* first = static_cast<const BYTE*>(sid);
    // GetLengthSid gives the SID's own length, so the returned vector holds exactly the SID and
    // stays valid after the TOKEN_USER buffer is freed.
    return std::vector<BYTE>(first, first + GetLengthSid(sid));
}

} // namespace Halden::Qm::System::Host::Windows
