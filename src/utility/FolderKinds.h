#pragma once

#include "System/String.h"

namespace Halden::Qm::Standard {

// Where the suite keeps its folder values, under HKEY_LOCAL_MACHINE.
inline constexpr const char16_t* kSystemKeyPath =
    u"Software\\Halden Corporation\\Lumen Entertainment\\1.0\\System";
// The protected-content component's store folders, under HKEY_LOCAL_MACHINE.
inline constexpr const char16_t* kPvrStoreKeyPath = u"SOFTWARE\\Halden Corporation\\SealmarkVideo\\PVR";
inline constexpr const char16_t* kRepositoryValue = u"Repository";
inline constexpr const char16_t* kSecurityInfoStoreValue = u"SecurityInfoStore";
// The suite's folder below the common application-data folder.
inline constexpr const char16_t* kCommonAppDataSubPath = u"Halden Corporation\\Lumen Entertainment\\1.0";

// The registry value that holds the folder of a kind (0 to 7); the empty name,
// which addresses the key's default value, for any other number.
System::String folderValueName(int kind);

// Kinds 0, 1, 2 and 7 live on any fixed drive, the others on an internal
// fixed drive.
bool isRecordingFolderKind(int kind);

} // namespace Halden::Qm::Standard
