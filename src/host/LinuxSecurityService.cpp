#include "host/SecurityService.h"

namespace Halden::Qm::System::Host {

SecurityService::~SecurityService() = default;

namespace {

class LinuxSecurityService final : public SecurityService {};

} // namespace

std::unique_ptr<SecurityService> MakeLinuxSecurityService() {
    return std::make_unique<LinuxSecurityService>();
}

} // namespace Halden::Qm::System::Host
