#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Halden::Qm::System::Host {

// Drive types as Windows numbers them (GetDriveType).
enum class DriveType : std::uint32_t {
    Unknown = 0,
    NoRootDirectory = 1, // the drive is absent
    Removable = 2,
    Fixed = 3,
    Remote = 4,
    Cdrom = 5,
    Ramdisk = 6,
};

// Storage buses as Windows numbers them (STORAGE_BUS_TYPE).
enum class StorageBus : std::uint32_t {
    Unknown = 0,
    Scsi = 1,
    Atapi = 2,
    Ata = 3,
    Ieee1394 = 4,
    Ssa = 5,
    Fibre = 6,
    Usb = 7,
    Raid = 8,
    Iscsi = 9,
    Sas = 10,
    Sata = 11,
    Sd = 12,
    Mmc = 13,
    Virtual = 14,
    FileBackedVirtual = 15,
    Spaces = 16,
    Nvme = 17,
};

// The machine's drives: letters mapped to host directories through the
// prefix's drive map (dosdevices/x: links, c: defaulting to a folder of the
// prefix), their facts read from the host (mount table, statfs, sysfs) unless
// machine.toml pins them ([drives.x]). Letters are lower or upper case ASCII;
// every other character names no drive. A drive is there while its directory
// is (a vanished directory, or a file in its place, is an absent drive) and
// it is not pinned absent; pins describe a drive that is there. Nothing is
// cached: each call looks afresh, as Windows does. Members throw HostError when
// machine.toml or the drive map cannot be read, or the host fails to answer
// for a drive that is there. See docs/drives.md.
class DriveService {
public:
    virtual ~DriveService();

    // The letters of the drives present, in alphabetical order (upper case).
    virtual std::vector<char16_t> LogicalDrives() = 0;
    // The type of the drive; NoRootDirectory when it is not there.
    virtual DriveType GetDriveType(char16_t letter) = 0;
    // The name of the drive's file system ("NTFS", "FAT32"); nothing when the
    // volume cannot be queried.
    virtual std::optional<std::u16string> FileSystemName(char16_t letter) = 0;
    // The bus of the drive's storage device; nothing when the device cannot be
    // opened or the query fails.
    virtual std::optional<StorageBus> BusType(char16_t letter) = 0;
    // Bytes free on the drive; nothing when the drive cannot be queried.
    virtual std::optional<std::uint64_t> FreeBytes(char16_t letter) = 0;
    // The host path of a Windows path "X:\a\b", normalised lexically so that
    // ".." never climbs above the drive's root; nothing for a relative, UNC or
    // device path, or a letter that maps nowhere.
    virtual std::optional<std::filesystem::path> ResolvePath(std::u16string_view path) = 0;
    // The common application-data folder as a Windows path ("C:\ProgramData").
    virtual std::u16string CommonAppDataFolder() = 0;
};

// The host's own drive service; it reaches the prefix and the machine's pins
// through Environment::Current().
std::unique_ptr<DriveService> MakeLinuxDriveService();

} // namespace Halden::Qm::System::Host
