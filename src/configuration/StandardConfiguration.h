#pragma once

#include "Standard/IStandardConfiguration.h"

namespace Halden::Qm::Standard {

// The one implementation of IStandardConfiguration. Stateless; may also live as
// a plain value inside another object.
class StandardConfiguration final : public IStandardConfiguration {
public:
    bool IsFeatureEnabled(const System::String& name) override;
    std::uint32_t GetSettingValue(const System::String& name) override;
    std::uint32_t GetSettingNumber(const System::String& name) override;
    System::String GetUserCountryCode() override;
    System::String GetUserLanguageCode() override;
};

} // namespace Halden::Qm::Standard
