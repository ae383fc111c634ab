/*
 * Turns the requested sharing into security attributes for creating a file or folder. Readable by
 * all leaves them unset; the other kinds build an access list from well-known SIDs (and, for
 * private, the token's user) and place it in a descriptor those attributes point at. The object
 * owns the user SID, the list and the descriptor, so the attributes stay valid only while it
 * lives.
 */
#include "host/windows/SharingSecurity.h"

#include <aclapi.h>

#include <array>
#include <utility>

#include "host/windows/TokenUser.h"
#include "host/windows/Win32Error.h"

namespace Halden::Qm::System::Host::Windows {

namespace {

std::vector<BYTE> wellKnownSid(WELL_KNOWN_SID_TYPE type) {
    // SECURITY_MAX_SID_SIZE fits any SID, so one call suffices; size comes back as the SID's real
    // length, which the resize trims to.
    DWORD size = SECURITY_MAX_SID_SIZE;
    std::vector<BYTE> sid(size);
    if (!CreateWellKnownSid(type, nullptr, sid.data(), &size)) {
        ThrowLastError("cannot make a well-known SID");
    }
    sid.resize(size);
    return sid;
}

EXPLICIT_ACCESSW grant(std::vector<BYTE>& sid, DWORD rights, DWORD inheritance) {
    EXPLICIT_ACCESSW entry{};
    entry.grfAccessPermissions = rights;
    entry.grfAccessMode = GRANT_ACCESS;
    entry.grfInheritance = inheritance;
    BuildTrusteeWithSidW(&entry.Trustee, sid.data());
    return entry;
}

} // namespace

SharingSecurity::SharingSecurity(FileSharing sharing, bool directory) {
    if (sharing == FileSharing::ReadableByAll) {
        return;
    }
    const DWORD inherited = directory ? SUB_CONTAINERS_AND_OBJECTS_INHERIT : NO_INHERITANCE;
    // These vectors must outlive entries: each trustee points into one of them until
    // SetEntriesInAclW has copied it into the list.
    std::vector<BYTE> system;
    std::vector<BYTE> administrators;
    std::vector<BYTE> users;
    std::vector<BYTE> creator;
    std::vector<EXPLICIT_ACCESSW> entries;
    if (sharing == FileSharing::Private) {
        // The user of the token: the creator a private file is kept for.
        auto user = EffectiveUserSid();
        if (!user) {
            ThrowLastError("cannot read the user of the process token");
        }
        m_user = std::move(*user);
        system = wellKnownSid(WinLocalSystemSid);
        administrators = wellKnownSid(WinBuiltinAdministratorsSid);
        entries = {grant(m_user, GENERIC_ALL, inherited), grant(system, GENERIC_ALL, inherited),
                   grant(administrators, GENERIC_ALL, inherited)};
    } else {
        users = wellKnownSid(WinBuiltinUsersSid);
        if (directory) {
            creator = wellKnownSid(WinCreatorOwnerSid);
            // Users may read, traverse and add files and subfolders to this folder only; the
            // inherit-only CREATOR OWNER grant gives each creator full control over what they add.
            entries = {grant(users,
                             FILE_GENERIC_READ | FILE_GENERIC_EXECUTE | FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY,
                             NO_INHERITANCE),
                       grant(creator, GENERIC_ALL, SUB_CONTAINERS_AND_OBJECTS_INHERIT | INHERIT_ONLY)};
        } else {
            entries = {grant(users, FILE_GENERIC_READ | FILE_GENERIC_WRITE, NO_INHERITANCE)};
        }
    }
    // No existing list is merged (nullptr); the system allocates the new list and m_acl owns it.
    const DWORD made = SetEntriesInAclW(static_cast<ULONG>(entries.size()), entries.data(), nullptr,
                                        reinterpret_cast<PACL*>(m_acl.Receive()));
    if (made != ERROR_SUCCESS) {
        ThrowWin32Error(made, "cannot make an access list");
    }
    if (!InitializeSecurityDescriptor(&m_descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&m_descriptor, TRUE, static_cast<PACL>(m_acl.Get()), FALSE)) {
        ThrowLastError("cannot make a security descriptor");
    }
    // A private list takes nothing from the folder; the open one adds to it.
    if (sharing == FileSharing::Private &&
        !SetSecurityDescriptorControl(&m_descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
        ThrowLastError("cannot protect a security descriptor");
    }
    m_attributes.nLength = sizeof m_attributes;
    m_attributes.lpSecurityDescriptor = &m_descriptor;
    // m_used is set only after every step has succeeded, so Get stays null when the constructor
    // returns early.
    m_used = true;
}

} // namespace Halden::Qm::System::Host::Windows
