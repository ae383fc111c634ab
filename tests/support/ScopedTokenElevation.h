#pragma once

#include "host/Environment.h"

namespace Halden::Qm::Testing {

// For its life, the environment in force answers that the process token is,
// or is not, elevated; every other service stays. Where machine.toml pins set
// the token (Linux) a test pins it there instead, so that the system's own
// reading of the pin is what is tested.
class ScopedTokenElevation final : public System::Host::EnvironmentWrapper {
public:
    explicit ScopedTokenElevation(bool elevated)
        : EnvironmentWrapper(System::Host::Environment::Current()), m_elevated(elevated), m_installed(*this) {
    }

    bool IsTokenElevated() override { return m_elevated; }

private:
    bool m_elevated;
    System::Host::ScopedEnvironment m_installed;
};

} // namespace Halden::Qm::Testing
