#pragma once

#include <cstdint>

#include "System/Export.h"
#include "System/String.h"

namespace Halden::Qm::Standard {

// Feature switches, configured numbers, and the user's country and language.
// The order of the operations is binding. Objects come from
// CreateStandardConfiguration and go back to DestroyStandardConfiguration.
class HALDEN_QM_EXPORT IStandardConfiguration {
public:
    virtual bool IsFeatureEnabled(const System::String& name) = 0;          // 0
    virtual std::uint32_t GetSettingValue(const System::String& name) = 0;  // 1
    virtual std::uint32_t GetSettingNumber(const System::String& name) = 0; // 2
    virtual System::String GetUserCountryCode() = 0;                        // 3
    virtual System::String GetUserLanguageCode() = 0;                       // 4

protected:
    ~IStandardConfiguration() = default;
};

HALDEN_QM_EXPORT IStandardConfiguration* CreateStandardConfiguration();
HALDEN_QM_EXPORT void DestroyStandardConfiguration(IStandardConfiguration*& configuration);

} // namespace Halden::Qm::Standard
