#include "utility/StandardUtility.h"

#include "frame/NotImplemented.h"

namespace Halden::Qm::Standard {

System::String StandardUtility::GetRecordingFolder() { throwNotImplemented(); }
System::String StandardUtility::GetOrCreateRecordingFolder() { throwNotImplemented(); }
System::String StandardUtility::GetThumbnailFolder() { throwNotImplemented(); }
System::String StandardUtility::GetOrCreateThumbnailFolder() { throwNotImplemented(); }
System::String StandardUtility::GetTemporaryFolder() { throwNotImplemented(); }
System::String StandardUtility::GetOrCreateTemporaryFolder() { throwNotImplemented(); }
System::String StandardUtility::GetSampleFolder() { throwNotImplemented(); }
System::String StandardUtility::GetOrCreateSampleFolder() { throwNotImplemented(); }
System::String StandardUtility::GetContentsFolder() { throwNotImplemented(); }
System::String StandardUtility::GetOrCreateContentsFolder() { throwNotImplemented(); }
System::String StandardUtility::GetCommonAppDataFolder() { throwNotImplemented(); }
System::String StandardUtility::GetOrCreateCommonAppDataFolder() { throwNotImplemented(); }
System::String StandardUtility::GetPvrStoreFolder(int, bool) { throwNotImplemented(); }
System::String StandardUtility::GetOrCreatePvrStoreFolder(int) { throwNotImplemented(); }
System::String StandardUtility::GetTemporaryRecordingFolder() { throwNotImplemented(); }
System::String StandardUtility::GetOrCreateTemporaryRecordingFolder() { throwNotImplemented(); }

} // namespace Halden::Qm::Standard
