#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "host/DriveService.h"

namespace Halden::Qm::System::Host {

// A block device by its numbers.
struct BlockDevice {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
};

// What the host tells of the file system that holds a directory: its type in
// the mount table ("ext4", "vfat", "nfs4"; from statfs when the table has no
// entry) and its backing block device, nothing for a file system without one
// (tmpfs, overlay, a network file system).
struct HostVolume {
    std::string fileSystemType;
    std::optional<BlockDevice> device;
};

// Throws HostError when the directory cannot be examined.
HostVolume ExamineVolume(const std::filesystem::path& directory);

// The facts of a volume as a drive reports them. A network file system is
// remote; a file system held in memory (tmpfs, ramfs) is a RAM disk; a CD or
// DVD file system or device is a CD-ROM drive; a device that sysfs marks
// removable is removable; everything else, another file system with no
// backing device (overlay) included, is fixed.
DriveType DriveTypeOf(const HostVolume& volume, const std::filesystem::path& sysfs = "/sys");
// A native POSIX file system with permissions is "NTFS", vfat "FAT32",
// msdos "FAT", exfat "exFAT", iso9660 "CDFS", udf "UDF"; any other the mount
// table's name in upper case.
std::u16string FileSystemNameOf(const HostVolume& volume);
// The bus of the device from its place in sysfs (usb, firewire, nvme, ata, mmc,
// virtio, scsi; a mapped or RAID device by the first device beneath it);
// Virtual for a file system with no backing device; nothing for a network file
// system or a device sysfs does not know (the storage query fails).
std::optional<StorageBus> StorageBusOf(const HostVolume& volume, const std::filesystem::path& sysfs = "/sys");
// Bytes free on the file system (statvfs); nothing when it cannot be asked.
std::optional<std::uint64_t> FreeBytesOf(const std::filesystem::path& directory);

} // namespace Halden::Qm::System::Host
