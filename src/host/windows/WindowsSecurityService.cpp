#include <windows.h>

#include <aclapi.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/HostError.h"
#include "host/WindowsPath.h"
#include "host/windows/Handles.h"
#include "host/windows/OpenedOnDrive.h"
#include "host/windows/WideText.h"
#include "host/windows/Win32Error.h"
#include "host/windows/WindowsSecurityService.h"

namespace Halden::Qm::System::Host {

SecurityService::~SecurityService() = default;

namespace {

using Windows::OpenedOnDrive;
using Windows::UniqueLocal;

// WELL_KNOWN_SID_TYPE has no fixed underlying type; its numbers are small
// (below 128), and a larger one names no account.
constexpr std::uint32_t kWellKnownSidTypeLimit = 128;

// The account's name as "DOMAIN\name", or "name" when it has no domain (the
// form LookupAccountNameW reads back); nothing for a SID no name maps to.
std::optional<std::string> accountNameOf(PSID sid) {
    std::wstring name(256, L'\0');
    std::wstring domain(256, L'\0');
    for (;;) {
        DWORD nameLength = static_cast<DWORD>(name.size());
        DWORD domainLength = static_cast<DWORD>(domain.size());
        SID_NAME_USE use{};
        if (LookupAccountSidW(nullptr, sid, name.data(), &nameLength, domain.data(), &domainLength, &use)) {
            name.resize(nameLength);
            domain.resize(domainLength);
            return Windows::Utf8(domain.empty() ? name : domain + L'\\' + name);
        }
        const DWORD error = GetLastError();
        if (error == ERROR_NONE_MAPPED) {
            return std::nullopt;
        }
        if (error != ERROR_INSUFFICIENT_BUFFER) {
            Windows::ThrowWin32Error(error, "cannot name an account");
        }
        // The lengths asked for include the terminator.
        name.resize(std::max<std::size_t>(nameLength, name.size()));
        domain.resize(std::max<std::size_t>(domainLength, domain.size()));
    }
}

// The SID of an account named "DOMAIN\name" or "name". Only users and groups
// count: a name such as "" or "BUILTIN" maps to a domain, which is no account.
std::vector<BYTE> accountSid(std::string_view account) {
    const std::wstring name = Windows::WideFromUtf8(account);
    std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
    std::wstring domain(256, L'\0');
    for (;;) {
        DWORD sidSize = static_cast<DWORD>(sid.size());
        DWORD domainLength = static_cast<DWORD>(domain.size());
        SID_NAME_USE use{};
        if (LookupAccountNameW(nullptr, name.c_str(), sid.data(), &sidSize, domain.data(), &domainLength,
                               &use)) {
            if (use != SidTypeUser && use != SidTypeGroup && use != SidTypeAlias &&
                use != SidTypeWellKnownGroup) {
                throw HostError(HostErrorKind::NotFound, "no account named " + std::string(account));
            }
            return sid;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_INSUFFICIENT_BUFFER) {
            Windows::ThrowWin32Error(error, "no account named " + std::string(account));
        }
        sid.resize(std::max<std::size_t>(sidSize, sid.size()));
        domain.resize(std::max<std::size_t>(domainLength, domain.size()));
    }
}

std::vector<BYTE> wellKnownSid(WELL_KNOWN_SID_TYPE type) {
    std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
    DWORD size = static_cast<DWORD>(sid.size());
    if (!CreateWellKnownSid(type, nullptr, sid.data(), &size)) {
        Windows::ThrowLastError("cannot make a well-known account's SID");
    }
    return sid;
}

EXPLICIT_ACCESS_W fullControl(PSID sid, DWORD inheritance) {
    EXPLICIT_ACCESS_W grant{};
    grant.grfAccessPermissions = FILE_ALL_ACCESS;
    grant.grfAccessMode = GRANT_ACCESS;
    grant.grfInheritance = inheritance;
    BuildTrusteeWithSidW(&grant.Trustee, sid);
    return grant;
}

// The DACL of an opened file and the descriptor that holds it.
struct Dacl {
    UniqueLocal descriptor;
    PACL list = nullptr; // null: no DACL, every access is allowed
    bool isProtected = false;
};

Dacl daclOf(const OpenedOnDrive& file, const std::filesystem::path& path) {
    Dacl dacl;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD error = GetSecurityInfo(file.Get(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                        nullptr, &dacl.list, nullptr, &descriptor);
    if (error != ERROR_SUCCESS) {
        Windows::ThrowWin32Error(error, "cannot read the access list of", path);
    }
    dacl.descriptor.reset(descriptor);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (GetSecurityDescriptorControl(descriptor, &control, &revision)) {
        dacl.isProtected = (control & SE_DACL_PROTECTED) != 0;
    }
    return dacl;
}

class WindowsSecurityService final : public SecurityService {
public:
    std::optional<std::string> WellKnownAccountName(std::uint32_t sidType) override {
        if (sidType >= kWellKnownSidTypeLimit) {
            return std::nullopt;
        }
        std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
        DWORD size = static_cast<DWORD>(sid.size());
        // Fails for a type Windows does not know and for the SIDs of a domain,
        // which need the domain's own SID.
        if (!CreateWellKnownSid(static_cast<WELL_KNOWN_SID_TYPE>(sidType), nullptr, sid.data(), &size)) {
            return std::nullopt;
        }
        return accountNameOf(sid.data());
    }

    std::vector<AccessEntry> ReadAccessList(const std::filesystem::path& path) override {
        const OpenedOnDrive file(path, READ_CONTROL);
        const Dacl dacl = daclOf(file, path);
        if (dacl.list == nullptr) {
            // No DACL: everyone may do everything.
            std::vector<BYTE> world = wellKnownSid(WinWorldSid);
            return {AccessEntry{accountNameOf(world.data()), kFileAllAccess, AccessEntry::Type::Allow}};
        }
        ACL_SIZE_INFORMATION information{};
        if (!GetAclInformation(dacl.list, &information, sizeof(information), AclSizeInformation)) {
            Windows::ThrowLastError("cannot read the access list of", path);
        }
        std::vector<AccessEntry> list;
        for (DWORD index = 0; index < information.AceCount; ++index) {
            void* ace = nullptr;
            if (!GetAce(dacl.list, index, &ace)) {
                Windows::ThrowLastError("cannot read an access entry of", path);
            }
            const auto* header = static_cast<const ACE_HEADER*>(ace);
            // An inherit-only entry is for what is made inside, not for this
            // file; object and callback entries are not file rights.
            if ((header->AceFlags & INHERIT_ONLY_ACE) != 0 ||
                (header->AceType != ACCESS_ALLOWED_ACE_TYPE && header->AceType != ACCESS_DENIED_ACE_TYPE)) {
                continue;
            }
            // Allowed and denied entries share one layout.
            auto* entry = static_cast<ACCESS_ALLOWED_ACE*>(ace);
            list.push_back(AccessEntry{accountNameOf(&entry->SidStart),
                                       static_cast<std::uint32_t>(entry->Mask),
                                       header->AceType == ACCESS_ALLOWED_ACE_TYPE ? AccessEntry::Type::Allow
                                                                                  : AccessEntry::Type::Deny});
        }
        return list;
    }

    void GrantFullControl(const std::filesystem::path& path, std::string_view account) override {
        // A drive's root stays the administrator's: opened to every user, its
        // new folders would be theirs to turn into junctions.
        const std::wstring& native = path.native();
        if (const auto parsed = ParseDrivePath(
                std::u16string_view(reinterpret_cast<const char16_t*>(native.data()), native.size()));
            parsed && parsed->names.empty()) {
            throw HostError(HostErrorKind::AccessDenied, "cannot grant access to " + Windows::Utf8(native) +
                                                             ": it is the root of a drive");
        }
        std::vector<BYTE> sid = accountSid(account);
        const OpenedOnDrive file(path, READ_CONTROL | WRITE_DAC);
        const Dacl dacl = daclOf(file, path);

        // Files and folders made in a folder later inherit the grant.
        const DWORD inheritance = file.IsDirectory() ? SUB_CONTAINERS_AND_OBJECTS_INHERIT : NO_INHERITANCE;
        EXPLICIT_ACCESS_W grants[2] = {fullControl(sid.data(), inheritance)};
        ULONG count = 1;
        // No DACL lets everyone do everything; a list holding only the new
        // entry would shut out every other account, so everyone keeps what
        // it had.
        std::vector<BYTE> world;
        if (dacl.list == nullptr) {
            world = wellKnownSid(WinWorldSid);
            grants[count++] = fullControl(world.data(), inheritance);
        }
        PACL merged = nullptr;
        const DWORD mergeError = SetEntriesInAclW(count, grants, dacl.list, &merged);
        if (mergeError != ERROR_SUCCESS) {
            Windows::ThrowWin32Error(mergeError, "cannot add an access entry for", path);
        }
        const UniqueLocal mergedOwner(merged);
        // A protected DACL stays protected; an unprotected one keeps inheriting.
        const SECURITY_INFORMATION what =
            DACL_SECURITY_INFORMATION | (dacl.isProtected ? PROTECTED_DACL_SECURITY_INFORMATION : 0);
        const DWORD setError =
            SetSecurityInfo(file.Get(), SE_FILE_OBJECT, what, nullptr, nullptr, merged, nullptr);
        if (setError != ERROR_SUCCESS) {
            Windows::ThrowWin32Error(setError, "cannot write the access list of", path);
        }
    }
};

} // namespace

std::unique_ptr<SecurityService> MakeWindowsSecurityService() {
    return std::make_unique<WindowsSecurityService>();
}

} // namespace Halden::Qm::System::Host
