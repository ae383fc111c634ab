#include "configuration/StandardConfiguration.h"

#include "frame/NotImplemented.h"

namespace Halden::Qm::Standard {

bool StandardConfiguration::IsFeatureEnabled(const System::String&) { throwNotImplemented(); }
std::uint32_t StandardConfiguration::GetSettingValue(const System::String&) { throwNotImplemented(); }
std::uint32_t StandardConfiguration::GetSettingNumber(const System::String&) { throwNotImplemented(); }
System::String StandardConfiguration::GetUserCountryCode() { throwNotImplemented(); }
System::String StandardConfiguration::GetUserLanguageCode() { throwNotImplemented(); }

} // namespace Halden::Qm::Standard
