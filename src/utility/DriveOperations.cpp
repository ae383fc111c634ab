#include "utility/StandardUtility.h"

#include "frame/NotImplemented.h"

namespace Halden::Qm::Standard {

void StandardUtility::GrantUsersFullControl(const System::String&) { throwNotImplemented(); }
System::String StandardUtility::EnsureInternalFolder(System::String) { throwNotImplemented(); }
void StandardUtility::GetNtfsDriveList(System::StringArray&, bool) { throwNotImplemented(); }

} // namespace Halden::Qm::Standard
