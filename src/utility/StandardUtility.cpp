#include "utility/StandardUtility.h"

#include "frame/NotImplemented.h"

namespace Halden::Qm::Standard {

StandardUtility::~StandardUtility() = default;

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
System::String StandardUtility::CreateGuidString() { throwNotImplemented(); }
void StandardUtility::RegisterUninstallFile(const System::String&) { throwNotImplemented(); }
void StandardUtility::GetVersionString(System::String&) { throwNotImplemented(); }
System::String StandardUtility::GetPvrStoreFolder(int, bool) { throwNotImplemented(); }
System::String StandardUtility::GetOrCreatePvrStoreFolder(int) { throwNotImplemented(); }
void StandardUtility::GrantUsersFullControl(const System::String&) { throwNotImplemented(); }
System::String StandardUtility::EnsureInternalFolder(System::String) { throwNotImplemented(); }
bool StandardUtility::RecordErrorInfo(const System::String&, std::uint32_t, const System::String&) {
    throwNotImplemented();
}
void StandardUtility::GetNtfsDriveList(System::StringArray&, bool) { throwNotImplemented(); }
void StandardUtility::GetChannelDataFileNames(int, System::StringArray&) { throwNotImplemented(); }
System::String StandardUtility::GetChannelDataFolder() { throwNotImplemented(); }
System::String StandardUtility::GetTemporaryRecordingFolder() { throwNotImplemented(); }
System::String StandardUtility::GetOrCreateTemporaryRecordingFolder() { throwNotImplemented(); }

} // namespace Halden::Qm::Standard
