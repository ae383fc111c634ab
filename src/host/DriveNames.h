#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "host/DriveService.h"

namespace Halden::Qm::System::Host {

// The words of machine.toml's [drives.x] pins, and of the drives command, for
// drive types and storage buses. Header-only: the machine.toml reader checks
// pins against them without the drive service.

struct DriveTypeName {
    std::string_view name;
    DriveType type;
};

// "absent" hides a drive that is linked or has a directory.
inline constexpr std::array kDriveTypeNames{
    DriveTypeName{"fixed", DriveType::Fixed},     DriveTypeName{"removable", DriveType::Removable},
    DriveTypeName{"remote", DriveType::Remote},   DriveTypeName{"cdrom", DriveType::Cdrom},
    DriveTypeName{"ramdisk", DriveType::Ramdisk}, DriveTypeName{"absent", DriveType::NoRootDirectory},
};

struct StorageBusName {
    std::string_view name;
    std::optional<StorageBus> bus; // nothing: the storage query fails
};

inline constexpr std::array kStorageBusNames{
    StorageBusName{"unknown", std::nullopt},
    StorageBusName{"scsi", StorageBus::Scsi},
    StorageBusName{"atapi", StorageBus::Atapi},
    StorageBusName{"ata", StorageBus::Ata},
    StorageBusName{"1394", StorageBus::Ieee1394},
    StorageBusName{"ssa", StorageBus::Ssa},
    StorageBusName{"fibre", StorageBus::Fibre},
    StorageBusName{"usb", StorageBus::Usb},
    StorageBusName{"raid", StorageBus::Raid},
    StorageBusName{"iscsi", StorageBus::Iscsi},
    StorageBusName{"sas", StorageBus::Sas},
    StorageBusName{"sata", StorageBus::Sata},
    StorageBusName{"sd", StorageBus::Sd},
    StorageBusName{"mmc", StorageBus::Mmc},
    StorageBusName{"virtual", StorageBus::Virtual},
    StorageBusName{"file-backed-virtual", StorageBus::FileBackedVirtual},
    StorageBusName{"spaces", StorageBus::Spaces},
    StorageBusName{"nvme", StorageBus::Nvme},
};

// The longest file-system name a volume reports: its buffer holds 32 UTF-16
// units with the terminator.
inline constexpr std::size_t kMaxFileSystemName = 31;

inline std::optional<DriveType> DriveTypeNamed(std::string_view name) {
    for (const auto& entry : kDriveTypeNames) {
        if (entry.name == name) {
            return entry.type;
        }
    }
    return std::nullopt;
}

// The entry of a bus word; null for a word that names none.
inline const StorageBusName* StorageBusNamed(std::string_view name) {
    for (const auto& entry : kStorageBusNames) {
        if (entry.name == name) {
            return &entry;
        }
    }
    return nullptr;
}

inline std::string_view NameOfDriveType(DriveType type) {
    for (const auto& entry : kDriveTypeNames) {
        if (entry.type == type) {
            return entry.name;
        }
    }
    return "unknown";
}

inline std::string_view NameOfStorageBus(std::optional<StorageBus> bus) {
    for (const auto& entry : kStorageBusNames) {
        if (entry.bus == bus) {
            return entry.name;
        }
    }
    return "other";
}

} // namespace Halden::Qm::System::Host
