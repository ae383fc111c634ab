#pragma once

#include <functional>
#include <memory>

#include "host/Environment.h"
#include "host/RegistryWriterClient.h"

namespace Halden::Qm::Testing {

// For its life, the registry writer of the environment in force comes from
// factory (a recording writer, or none at all); every other service stays.
class ScopedRegistryWriterFactory final : public System::Host::EnvironmentWrapper {
public:
    using Factory = std::function<std::shared_ptr<System::Host::IQmRsRegistryWriter>()>;

    explicit ScopedRegistryWriterFactory(Factory factory)
        : EnvironmentWrapper(System::Host::Environment::Current()), m_factory(std::move(factory)),
          m_installed(*this) {}

    std::shared_ptr<System::Host::IQmRsRegistryWriter> ConnectRegistryWriter() override {
        return m_factory();
    }

private:
    Factory m_factory;
    System::Host::ScopedEnvironment m_installed;
};

} // namespace Halden::Qm::Testing
