/*
 * Makes sure the folders holding the Windows audit log can be written only by trusted accounts, so
 * no one else can swap the log or a folder on its way. OpenAuditFolders parses the path as a drive
 * letter and names, keeps every folder on the way open through HeldFolders, and checks each
 * folder's owner and access list against TrustedAccounts; the log's own folder is also checked for
 * rights to add entries, and a file in a drive's root is refused. MakeAuditFolders creates the
 * missing folders with a protected access list, then runs OpenAuditFolders to check the whole way.
 * DefaultAuditFile places the log under the common application data folder.
 */
#include "AuditFolder.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <optional>
#include <string>
#include <vector>

#include "host/HostError.h"
#include "host/WindowsPath.h"
#include "host/windows/Handles.h"
#include "host/windows/SidText.h"
#include "host/windows/TokenUser.h"
#include "host/windows/WideText.h"
#include "host/windows/Win32Error.h"

namespace Halden::Qm::Standard::RegWriter {

namespace {

using System::Host::DrivePath;
using System::Host::HostError;
using System::Host::HostErrorKind;
using System::Host::Windows::HeldFolders;
using System::Host::Windows::UniqueLocal;
using System::Host::Windows::Utf8;

// Rights that let their holder replace what a folder holds, or the folder.
constexpr ACCESS_MASK kReplaceRights =
    DELETE | FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER | GENERIC_ALL | MAXIMUM_ALLOWED;
// And in the log's own folder, where rotation renames by name: adding entries.
constexpr ACCESS_MASK kAddRights = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | GENERIC_WRITE;

// Converted when TrustedAccounts is built; if the conversion fails, this account is simply not
// trusted.
constexpr const wchar_t* kTrustedInstaller =
    L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

// The buffer keeps its full maximum size; EqualSid reads only the SID's own length, so the unused
// tail does not matter.
std::vector<BYTE> wellKnownSid(WELL_KNOWN_SID_TYPE type) {
    std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
    DWORD size = static_cast<DWORD>(sid.size());
    if (!CreateWellKnownSid(type, nullptr, sid.data(), &size)) {
        System::Host::Windows::ThrowLastError("cannot make a well-known account's SID");
    }
    return sid;
}

// The accounts a folder of the audit log may be written by.
class TrustedAccounts {
public:
    // Trusted are Administrators, SYSTEM, Power Users, the SID above when it converts, and the
    // process's effective user when it is known.
    TrustedAccounts() {
        m_sids.push_back(wellKnownSid(WinBuiltinAdministratorsSid));
        m_sids.push_back(wellKnownSid(WinLocalSystemSid));
        // Before Vista its members may change the system's own files; later
        // systems keep the group empty.
        m_sids.push_back(wellKnownSid(WinBuiltinPowerUsersSid));
        PSID installer = nullptr;
        if (ConvertStringSidToSidW(kTrustedInstaller, &installer)) {
            // The converted SID is freed on leaving the block, once its bytes are copied.
            const UniqueLocal owner(installer);
            const auto* bytes = static_cast<const BYTE*>(installer);
            m_sids.emplace_back(bytes, bytes + GetLengthSid(installer));
        }
        // The service's own account is trusted, so folders it owns or may write pass.
        if (auto own = System::Host::Windows::EffectiveUserSid()) {
            m_sids.push_back(std::move(*own));
        }
    }

    // A linear search over at most five SIDs.
    bool Holds(PSID sid) const {
        for (const auto& trusted : m_sids) {
            if (EqualSid(sid, const_cast<BYTE*>(trusted.data()))) {
                return true;
            }
        }
        return false;
    }

private:
    std::vector<std::vector<BYTE>> m_sids;
};

std::string accountText(PSID sid) { return System::Host::Windows::SidText(sid).value_or("an account"); }

// Always throws AccessDenied; the message says which folder to give instead.
[[noreturn]] void refuse(const std::wstring& folder, const std::string& why) {
    throw HostError(HostErrorKind::AccessDenied,
                    "cannot use " + Utf8(folder) + " for the audit log: " + why +
                        "; give a folder only administrators and SYSTEM can write");
}

// Refuses a folder that someone outside trusted owns, or may write as the
// folder's place in the way makes dangerous.
void checkFolder(HANDLE folder, const std::wstring& name, bool holdsTheLog, const TrustedAccounts& trusted) {
    // The owner and DACL point into the descriptor, which is freed when the function returns.
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD error =
        GetSecurityInfo(folder, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                        &owner, nullptr, &dacl, nullptr, &descriptor);
    if (error != ERROR_SUCCESS) {
        System::Host::Windows::ThrowWin32Error(error, "cannot read the access list of", name);
    }
    const UniqueLocal descriptorOwner(descriptor);
    // A missing owner is refused like an untrusted one.
    if (owner == nullptr || !trusted.Holds(owner)) {
        refuse(name, "it is owned by " + (owner == nullptr ? std::string("no one") : accountText(owner)));
    }
    // A null DACL grants everyone all access; an empty one passes the loop below and grants
    // nothing.
    if (dacl == nullptr) {
        refuse(name, "it has no access list, so everyone may write it");
    }
    // For C:\a\b\log, C:\a is checked for replace rights only, and C:\a\b, the log's folder, also
    // for add rights.
    const ACCESS_MASK refused = kReplaceRights | (holdsTheLog ? kAddRights : 0);
    ACL_SIZE_INFORMATION information{};
    if (!GetAclInformation(dacl, &information, sizeof information, AclSizeInformation)) {
        System::Host::Windows::ThrowLastError("cannot read the access list of", name);
    }
    for (DWORD index = 0; index < information.AceCount; ++index) {
        void* ace = nullptr;
        if (!GetAce(dacl, index, &ace)) {
            System::Host::Windows::ThrowLastError("cannot read the access list of", name);
        }
        const auto* header = static_cast<const ACE_HEADER*>(ace);
        // Entries only for what is made inside, and denials, give no right here.
        if ((header->AceFlags & INHERIT_ONLY_ACE) != 0 || header->AceType == ACCESS_DENIED_ACE_TYPE) {
            continue;
        }
        // Other kinds, such as object or callback entries, are refused rather than interpreted.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            refuse(name, "its access list holds an entry of a kind not checked here");
        }
        auto* entry = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        // SidStart is where the entry's SID begins; trusted accounts may hold any rights.
        if ((entry->Mask & refused) != 0 && !trusted.Holds(&entry->SidStart)) {
            refuse(name, accountText(&entry->SidStart) + " may write it");
        }
    }
}

// wchar_t is 16 bits on Windows, so the native path reads as UTF-16; at least one name, the
// file's, is required, so a bare drive is refused.
DrivePath parsedOnDrive(const std::filesystem::path& file) {
    const std::wstring& native = file.native();
    auto parsed = System::Host::ParseDrivePath(
        std::u16string_view(reinterpret_cast<const char16_t*>(native.data()), native.size()));
    if (!parsed || parsed->names.empty()) {
        throw HostError(HostErrorKind::InvalidArgument,
                        "cannot open the audit log " + Utf8(native) + ": not a file on a drive (X:\\...)");
    }
    return std::move(*parsed);
}

// "X:\a\b" for the first count names.
std::wstring folderName(const DrivePath& parsed, std::size_t count) {
    // With letter C and names {a, b, log}: count 2 gives C:\a\b, and count 0 gives C:\.
    std::wstring name{static_cast<wchar_t>(parsed.letter), L':', L'\\'};
    for (std::size_t index = 0; index < count; ++index) {
        if (index > 0) {
            name += L'\\';
        }
        name += System::Host::Windows::WideFromUtf8(parsed.names[index]);
    }
    return name;
}

// A protected access list with the Administrators group and SYSTEM in full
// (passed on to what is made inside) and, when readable, everyone's reading.
class FolderSecurity {
public:
    // With readableByAll false only the first two entries go into the list.
    explicit FolderSecurity(bool readableByAll)
        : m_administrators(wellKnownSid(WinBuiltinAdministratorsSid)),
          m_system(wellKnownSid(WinLocalSystemSid)), m_world(wellKnownSid(WinWorldSid)) {
        EXPLICIT_ACCESS_W entries[3] = {};
        const auto entry = [](EXPLICIT_ACCESS_W& access, std::vector<BYTE>& sid, DWORD rights) {
            access.grfAccessPermissions = rights;
            access.grfAccessMode = SET_ACCESS;
            // Files and subfolders made inside inherit the entry.
            access.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
            BuildTrusteeWithSidW(&access.Trustee, sid.data());
        };
        entry(entries[0], m_administrators, FILE_ALL_ACCESS);
        entry(entries[1], m_system, FILE_ALL_ACCESS);
        entry(entries[2], m_world, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE);
        PACL acl = nullptr;
        // With no old list a new one is built; m_acl frees it.
        const DWORD error = SetEntriesInAclW(readableByAll ? 3 : 2, entries, nullptr, &acl);
        if (error != ERROR_SUCCESS) {
            System::Host::Windows::ThrowWin32Error(error, "cannot make an access list");
        }
        m_acl.reset(acl);
        // Protected, so entries inherited from the parent cannot widen the list.
        if (!InitializeSecurityDescriptor(&m_descriptor, SECURITY_DESCRIPTOR_REVISION) ||
            !SetSecurityDescriptorDacl(&m_descriptor, TRUE, acl, FALSE) ||
            !SetSecurityDescriptorControl(&m_descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
            System::Host::Windows::ThrowLastError("cannot make a security descriptor");
        }
        m_attributes.nLength = sizeof m_attributes;
        // The attributes point into this object, so Get's pointer is valid only while it lives.
        m_attributes.lpSecurityDescriptor = &m_descriptor;
    }

    // With the Administrators group as the owner, or the caller's default.
    SECURITY_ATTRIBUTES* Get(bool administratorsOwn) {
        // Each call replaces the owner in the shared descriptor; null leaves the owner to the
        // system's default for the caller.
        if (!SetSecurityDescriptorOwner(&m_descriptor, administratorsOwn ? m_administrators.data() : nullptr,
                                        FALSE)) {
            System::Host::Windows::ThrowLastError("cannot make a security descriptor");
        }
        return &m_attributes;
    }

private:
    std::vector<BYTE> m_administrators;
    std::vector<BYTE> m_system;
    std::vector<BYTE> m_world;
    UniqueLocal m_acl;
    SECURITY_DESCRIPTOR m_descriptor{};
    SECURITY_ATTRIBUTES m_attributes{};
};

} // namespace

HeldFolders OpenAuditFolders(const std::filesystem::path& file) {
    const DrivePath parsed = parsedOnDrive(file);
    HeldFolders held(file);
    const TrustedAccounts trusted;
    const auto& folders = held.Folders();
    // folders[index] is named by the first index+1 names, so the last one checked is the log's own
    // folder.
    for (std::size_t index = 0; index < folders.size(); ++index) {
        checkFolder(folders[index].Get(), folderName(parsed, index + 1), index + 1 == folders.size(),
                    trusted);
    }
    // The loop checks nothing when there are no folders, so this case is refused here.
    if (folders.empty()) {
        // In a drive's root, which every user may add folders to on Windows.
        refuse(folderName(parsed, 0), "it is the root of a drive");
    }
    // The folders stay open for the caller after being checked.
    return held;
}

void MakeAuditFolders(const std::filesystem::path& file) {
    const DrivePath parsed = parsedOnDrive(file);
    // Each folder on the way, excluding the file's name: for C:\a\b\log, C:\a and then C:\a\b.
    for (std::size_t count = 1; count < parsed.names.size(); ++count) {
        const std::wstring folder = folderName(parsed, count);
        // The folders before it held, so the new one is made where they were checked.
        const HeldFolders way{std::filesystem::path(folder)};
        // Every folder but the log's own is readable by all: with three names, count 1 gives true
        // and count 2 false.
        FolderSecurity security(count + 1 < parsed.names.size());
        if (CreateDirectoryW(folder.c_str(), security.Get(true))) {
            continue;
        }
        DWORD error = GetLastError();
        // A caller the system does not let give the group as owner owns it.
        if (error == ERROR_INVALID_OWNER && CreateDirectoryW(folder.c_str(), security.Get(false))) {
            continue;
        }
        // Read again, since a second attempt sets its own error; an existing folder is left as it
        // is and judged by the final check.
        error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS) {
            System::Host::Windows::ThrowWin32Error(error, "cannot make the audit log's folder", folder);
        }
    }
    // The result is dropped; this only throws if any folder on the way fails the check.
    OpenAuditFolders(file);
}

std::filesystem::path DefaultAuditFile() {
    // SHGetFolderPathW writes into a buffer of MAX_PATH characters.
    wchar_t folder[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder))) {
        throw HostError(HostErrorKind::NotFound, "the common application data folder is unknown");
    }
    return std::filesystem::path(folder) / L"Halden" / L"Standard" / L"regwriter-audit.log";
}

} // namespace Halden::Qm::Standard::RegWriter
