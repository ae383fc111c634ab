#pragma once

#include <memory>

namespace Halden::Qm::System::Host {

// Access rights of files and folders: a folder's access list is its POSIX
// ACL; the built-in Users group is the host group "users".
class SecurityService {
public:
    virtual ~SecurityService();
};

// The host's own security service.
std::unique_ptr<SecurityService> MakeLinuxSecurityService();

} // namespace Halden::Qm::System::Host
