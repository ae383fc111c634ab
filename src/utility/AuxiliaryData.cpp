#include "utility/StandardUtility.h"

#include "frame/NotImplemented.h"

namespace Halden::Qm::Standard {

System::String StandardUtility::CreateGuidString() { throwNotImplemented(); }
void StandardUtility::RegisterUninstallFile(const System::String&) { throwNotImplemented(); }
void StandardUtility::GetVersionString(System::String&) { throwNotImplemented(); }
void StandardUtility::GetChannelDataFileNames(int, System::StringArray&) { throwNotImplemented(); }
System::String StandardUtility::GetChannelDataFolder() { throwNotImplemented(); }

} // namespace Halden::Qm::Standard
