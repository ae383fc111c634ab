#pragma once

#include <cstdint>

#include "Standard/IStandardConfiguration.h"

// The configuration answers the translator asks for, each from a configuration
// object made for the one question and given back however the question ends.
namespace Halden::Qm::Standard::Translator {

class ConfigurationForOneCall {
public:
    ConfigurationForOneCall() : m_configuration(CreateStandardConfiguration()) {}
    ~ConfigurationForOneCall() { DestroyStandardConfiguration(m_configuration); }
    ConfigurationForOneCall(const ConfigurationForOneCall&) = delete;
    ConfigurationForOneCall& operator=(const ConfigurationForOneCall&) = delete;
    IStandardConfiguration* operator->() const noexcept { return m_configuration; }
    explicit operator bool() const noexcept { return m_configuration != nullptr; }

private:
    IStandardConfiguration* m_configuration;
};

// Whether the feature is on; off when no configuration object can be had. The
// configuration's own exception (a switch it cannot read) passes through.
inline bool IsFeatureEnabled(const System::String& name) {
    const ConfigurationForOneCall configuration;
    return configuration && configuration->IsFeatureEnabled(name);
}

// The configured number, or fallback when no configuration object can be had.
// The configuration's own exception (a number it cannot read) passes through.
inline std::uint32_t SettingNumber(const System::String& name, std::uint32_t fallback) {
    const ConfigurationForOneCall configuration;
    return configuration ? configuration->GetSettingNumber(name) : fallback;
}

} // namespace Halden::Qm::Standard::Translator
