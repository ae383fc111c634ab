#include "CallerIdentity.h"

#include <objbase.h>
#include <sddl.h>

#include <string>
#include <vector>

#include "../AuditText.h"
#include "host/windows/Handles.h"
#include "host/windows/WideText.h"

namespace Halden::Qm::Standard::RegWriter::Windows {

namespace {

namespace Host = System::Host::Windows;

// Impersonates the caller of the call under way and reverts when the scope
// ends, on every path. COM's own call context comes first; where it has none
// for an incoming call (Wine 8 answers CoImpersonateClient with
// RPC_E_CALL_COMPLETE), the RPC call that carries the COM call is
// impersonated instead: the same client, by the same transport.
class Impersonation {
public:
    Impersonation() noexcept {
        m_result = ::CoImpersonateClient();
        if (SUCCEEDED(m_result)) {
            m_revert = Revert::Com;
            return;
        }
        const RPC_STATUS status = ::RpcImpersonateClient(nullptr);
        if (status == RPC_S_OK) {
            m_result = S_OK;
            m_revert = Revert::Rpc;
        }
    }
    ~Impersonation() {
        if (m_revert == Revert::Com) {
            ::CoRevertToSelf();
        } else if (m_revert == Revert::Rpc) {
            ::RpcRevertToSelf();
        }
    }
    Impersonation(const Impersonation&) = delete;
    Impersonation& operator=(const Impersonation&) = delete;
    // S_OK, or what COM answered when neither way could impersonate.
    HRESULT Result() const noexcept { return m_result; }

private:
    enum class Revert { None, Com, Rpc };
    HRESULT m_result = E_FAIL;
    Revert m_revert = Revert::None;
};

void freeLocalText(LPWSTR text) noexcept { ::LocalFree(text); }
using UniqueLocalText = Host::Unique<LPWSTR, freeLocalText, std::intptr_t{0}>;

HRESULT lastError() noexcept { return HRESULT_FROM_WIN32(::GetLastError()); }

// "DOMAIN\user", or nothing when the SID names no account.
std::optional<std::u16string> accountName(PSID sid) {
    DWORD nameSize = 0;
    DWORD domainSize = 0;
    SID_NAME_USE use{};
    ::LookupAccountSidW(nullptr, sid, nullptr, &nameSize, nullptr, &domainSize, &use);
    if (nameSize == 0) {
        return std::nullopt;
    }
    std::wstring name(nameSize, L'\0');
    std::wstring domain(domainSize + 1, L'\0');
    if (!::LookupAccountSidW(nullptr, sid, name.data(), &nameSize, domain.data(), &domainSize, &use)) {
        return std::nullopt;
    }
    name.resize(nameSize);
    domain.resize(domainSize);
    std::wstring whole = domain.empty() ? name : domain + L'\\' + name;
    return Host::FromWide(std::wstring_view(whole));
}

// Whether sid is the user this server runs as (the calling user when COM
// started it without the service): per-user shares do not bind that user.
bool isOwnUser(PSID sid) {
    Host::UniqueHandle token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.Receive())) {
        return false;
    }
    DWORD size = 0;
    ::GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &size);
    if (size == 0) {
        return false;
    }
    std::vector<TOKEN_USER> buffer(size / sizeof(TOKEN_USER) + 1);
    if (!::GetTokenInformation(token.Get(), TokenUser, buffer.data(),
                               static_cast<DWORD>(buffer.size() * sizeof(TOKEN_USER)), &size)) {
        return false;
    }
    return ::EqualSid(sid, buffer.front().User.Sid) != FALSE;
}

} // namespace

std::optional<Peer> CallerOfCurrentCall(HRESULT& failure) {
    Host::UniqueHandle token;
    {
        const Impersonation impersonation;
        if (FAILED(impersonation.Result())) {
            failure = impersonation.Result();
            return std::nullopt;
        }
        // Opened with the server's own rights (OpenAsSelf): the caller's token
        // need not let its own user query it.
        if (!::OpenThreadToken(::GetCurrentThread(), TOKEN_QUERY, TRUE, token.Receive())) {
            failure = lastError();
            return std::nullopt;
        }
    }
    DWORD size = 0;
    ::GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &size);
    if (size == 0) {
        failure = lastError();
        return std::nullopt;
    }
    // Aligned for TOKEN_USER, which the buffer holds.
    std::vector<TOKEN_USER> buffer(size / sizeof(TOKEN_USER) + 1);
    if (!::GetTokenInformation(token.Get(), TokenUser, buffer.data(),
                               static_cast<DWORD>(buffer.size() * sizeof(TOKEN_USER)), &size)) {
        failure = lastError();
        return std::nullopt;
    }
    const PSID sid = buffer.front().User.Sid;
    UniqueLocalText sidText;
    if (!::ConvertSidToStringSidW(sid, sidText.Receive())) {
        failure = lastError();
        return std::nullopt;
    }
    Peer peer;
    peer.user = "sid=" + Host::Utf8(sidText.Get());
    const auto name = accountName(sid);
    peer.detail = "name=" + (name ? QuotedName(*name, 512) : std::string("-"));
    peer.owner = isOwnUser(sid);
    return peer;
}

Peer UnidentifiedCaller() { return Peer{"sid=-", {}}; }

} // namespace Halden::Qm::Standard::RegWriter::Windows
