#pragma once

namespace Halden::Qm::System::Host {

// Where the prefix keeps its drive map: dosdevices/x: links, and the folder
// that is C: when no link or pin says otherwise.
inline constexpr const char* kDriveMapFolder = "dosdevices";
inline constexpr const char* kDefaultDriveCFolder = "drive_c";

} // namespace Halden::Qm::System::Host
