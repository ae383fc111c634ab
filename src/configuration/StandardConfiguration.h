#pragma once

#include <cstdint>

#include "Standard/IStandardConfiguration.h"

namespace Halden::Qm::Standard {

// The one implementation of IStandardConfiguration. Stateless; may also live as
// a plain value inside another object. Every operation reads the registry or
// the locale afresh, through one read-only key per read.
class StandardConfiguration final : public IStandardConfiguration {
public:
    bool IsFeatureEnabled(const System::String& name) override;
    std::uint32_t GetSettingValue(const System::String& name) override;
    std::uint32_t GetSettingNumber(const System::String& name) override;
    System::String GetUserCountryCode() override;
    System::String GetUserLanguageCode() override;

private:
    // The 32-bit number name of the configuration key; false when absent. A
    // failure to read throws IO::IOException with code 1, context 0.
    bool readConfigurationNumber(const System::String& name, std::uint32_t& value);
    // For "KWT" only (handled): whether both installation markers of the
    // extension package are present (installed).
    void probeCorvidInstallation(const System::String& name, bool& handled, bool& installed);
};

} // namespace Halden::Qm::Standard
