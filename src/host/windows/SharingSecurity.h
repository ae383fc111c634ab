#pragma once

#include <windows.h>

#include <vector>

#include "host/Environment.h"
#include "host/windows/Handles.h"

namespace Halden::Qm::System::Host::Windows {

// The security attributes that give a new file or folder the sharing asked
// for. Readable by all takes what the folder passes on (null attributes);
// private is a protected list of the creating user, SYSTEM and the
// Administrators group; open to all adds the Users group's right to write (a
// folder: to add entries, which only their creators may remove) to what the
// folder passes on.
class SharingSecurity {
public:
    SharingSecurity(FileSharing sharing, bool directory);
    SharingSecurity(const SharingSecurity&) = delete;
    SharingSecurity& operator=(const SharingSecurity&) = delete;

    SECURITY_ATTRIBUTES* Get() noexcept { return m_used ? &m_attributes : nullptr; }

private:
    bool m_used = false;
    std::vector<BYTE> m_user;
    UniqueLocal m_acl;
    SECURITY_DESCRIPTOR m_descriptor{};
    SECURITY_ATTRIBUTES m_attributes{};
};

} // namespace Halden::Qm::System::Host::Windows
