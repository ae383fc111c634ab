/*
 * Answers questions about the file system under a host directory from Linux sources: the mount
 * table in /proc/self/mountinfo, statfs magic numbers when the table has no entry, the device's
 * folder in sysfs, and statvfs. ExamineVolume reduces a directory to a HostVolume, a type name and
 * an optional block device. DriveTypeOf, FileSystemNameOf and StorageBusOf then classify that
 * value without touching the directory again; the two that take a sysfs root read only below it.
 * FreeBytesOf asks statvfs of the directory directly. A network file system is recognised by its
 * type before anything else, and it gets no device and no bus.
 */
#include "host/linux/HostVolumes.h"

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <limits>
#include <sstream>
#include <string_view>
#include <system_error>
#include <vector>

#include "host/HostError.h"

namespace Halden::Qm::System::Host {

namespace {

// Each line describes one mount visible to this process; mountEntryOf parses the fields.
constexpr const char* kMountTable = "/proc/self/mountinfo";
// A device mapped over others (dm, md) is followed down at most this far.
constexpr int kMaxStackDepth = 8;
// A device with this major number counts as a CD-ROM drive in DriveTypeOf, even when its file
// system is neither iso9660 nor udf.
constexpr std::uint32_t kScsiCdromMajor = 11;

// File systems with POSIX owners and permissions, which keep access lists the
// way NTFS does; a real NTFS volume is one too.
constexpr std::array<std::string_view, 17> kNativeFileSystems{
    "ext2",     "ext3",   "ext4",  "xfs",   "btrfs",   "f2fs", "jfs",   "reiserfs", "zfs",
    "bcachefs", "nilfs2", "tmpfs", "ramfs", "overlay", "ntfs", "ntfs3", "hfsplus"};

// File systems held in memory: RAM disks.
constexpr std::array<std::string_view, 2> kMemoryFileSystems{"tmpfs", "ramfs"};

// For these types ExamineVolume records no device, DriveTypeOf answers Remote and StorageBusOf
// gives no bus. Matching is exact, so a FUSE mount counts only under one of the listed fuse.<name>
// types.
constexpr std::array<std::string_view, 17> kNetworkFileSystems{
    "nfs",       "nfs4",           "cifs",       "smb3",   "smbfs", "ncpfs",      "afs",
    "ceph",      "glusterfs",      "9p",         "lustre", "davfs", "fuse.sshfs", "fuse.rclone",
    "fuse.s3fs", "fuse.glusterfs", "fuse.cephfs"};

// A linear, case-sensitive exact match over a short fixed list.
template <std::size_t N> bool isOneOf(const std::array<std::string_view, N>& names, std::string_view name) {
    for (const auto known : names) {
        if (known == name) {
            return true;
        }
    }
    return false;
}

// statfs magic numbers of the file systems named above, for a directory the
// mount table does not show.
struct Magic {
    unsigned long magic;
    std::string_view type;
};
// Only these f_type values are recognised. Any other value yields "unknown", which
// FileSystemNameOf turns into "UNKNOWN".
constexpr std::array kMagics{
    Magic{0xEF53, "ext4"},      Magic{0x58465342, "xfs"},     Magic{0x9123683E, "btrfs"},
    Magic{0xF2F52010, "f2fs"},  Magic{0x2FC12FC1, "zfs"},     Magic{0x01021994, "tmpfs"},
    Magic{0x858458F6, "ramfs"}, Magic{0x794C7630, "overlay"}, Magic{0x4D44, "vfat"},
    Magic{0x2011BAB0, "exfat"}, Magic{0x5346544E, "ntfs"},    Magic{0x9660, "iso9660"},
    Magic{0x15013346, "udf"},   Magic{0x6969, "nfs"},         Magic{0xFF534D42, "cifs"},
    Magic{0xFE534D42, "smb3"},  Magic{0x65735546, "fuse"},
};

// This is the fallback for a directory whose device matches no mountinfo line. Unlike
// mountEntryOf, it throws HostError when statfs fails, so ExamineVolume can still fail after its
// own stat succeeded.
std::string typeFromMagic(const std::filesystem::path& directory) {
    struct statfs info {};
    if (::statfs(directory.c_str(), &info) != 0) {
        ThrowErrno(errno, "cannot examine the file system of", directory);
    }
    for (const auto& entry : kMagics) {
        if (static_cast<unsigned long>(info.f_type) == entry.magic) {
            return std::string(entry.type);
        }
    }
    return "unknown";
}

// The mount table escapes blanks, tabs, newlines and backslashes as \ooo.
std::string unescaped(std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // A backslash is decoded only when exactly three octal digits follow it and the first
        // digit is at most 3, so the value fits in a byte. For example, "a\040b" becomes "a b",
        // because octal 040 is 32, a blank. Any other backslash is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
            field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
            out += static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) |
                                     (field[i + 3] - '0'));
            // This skips the first two digits; the loop's ++i steps past the third.
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// Holds only the two fields after the "-" separator that the callers use: the file-system type and
// the mount source.
struct MountEntry {
    std::string type;
    std::string source;
};

// The entry of the file system on device, the last one mounted when several
// show it; nothing when the table cannot be read or has none.
std::optional<MountEntry> mountEntryOf(dev_t device) {
    std::ifstream table(kMountTable);
    // mountinfo writes the device as decimal major:minor, for example "8:1" for major 8 and minor
    // 1. It is compared as text with the third field.
    const std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
    std::optional<MountEntry> found;
    std::string line;
    // Every line is scanned and a later match overwrites an earlier one, so the last mount of the
    // device wins. An unreadable table yields no lines, and so nothing.
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::vector<std::string> words;
        // Splitting on whitespace keeps each field whole because the table escapes blanks inside
        // fields as \ooo.
        for (std::string word; fields >> word;) {
            words.push_back(word);
        }
        // id parent major:minor root mount-point options [optional...] - type source super-options
        if (words.size() < 10 || words[2] != wanted) {
            continue;
        }
        // The optional fields vary in number, so the separator is searched for from index 6. The
        // bound i + 2 < size guarantees that a type and a source follow it.
        for (std::size_t i = 6; i + 2 < words.size(); ++i) {
            if (words[i] == "-") {
                found = MountEntry{unescaped(words[i + 1]), unescaped(words[i + 2])};
                break;
            }
        }
    }
    return found;
}

// Returns only the first line, without its newline. It returns nothing when the file cannot be
// opened or is empty.
std::optional<std::string> readLine(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) {
        return std::nullopt;
    }
    return line;
}

// The device's own folder in sysfs, links resolved; nothing when sysfs does
// not know it.
std::optional<std::filesystem::path> sysfsFolder(const std::filesystem::path& sysfs,
                                                 const BlockDevice& device) {
    std::error_code error;
    // sysfs/dev/block/<major>:<minor> is a symbolic link into the devices tree. canonical follows
    // it, so the components of the resulting path show the controller chain that busOfFolder
    // inspects.
    const auto link =
        sysfs / "dev" / "block" / (std::to_string(device.major) + ":" + std::to_string(device.minor));
    auto folder = std::filesystem::canonical(link, error);
    if (error || !std::filesystem::is_directory(folder, error)) {
        return std::nullopt;
    }
    return folder;
}

// The whole disk of a partition's folder (the folder itself for a disk).
std::filesystem::path diskFolder(const std::filesystem::path& folder) {
    std::error_code error;
    // A partition's folder contains a "partition" file and sits inside its disk's folder, so the
    // parent is the disk. Callers read flags such as removable from the disk.
    return std::filesystem::exists(folder / "partition", error) ? folder.parent_path() : folder;
}

// This is true for "usb1" or "ata3", but not for "usb" alone or "usbmisc". Requiring the digit
// limits the prefix match to numbered bus nodes.
bool startsWithDigitAfter(std::string_view component, std::string_view prefix) {
    return component.size() > prefix.size() && component.starts_with(prefix) &&
           component[prefix.size()] >= '0' && component[prefix.size()] <= '9';
}

// depth counts the mapped layers followed so far. Descent stops at kMaxStackDepth, so a loop of
// slave links cannot recurse without end.
std::optional<StorageBus> busOfFolder(const std::filesystem::path& sysfs, const std::filesystem::path& folder,
                                      int depth) {
    const std::filesystem::path disk = diskFolder(folder);
    const std::string name = disk.filename().string();
    // The trailing slash stops a sibling folder whose name merely begins with "virtual" from
    // matching.
    if (disk.string().starts_with((sysfs / "devices" / "virtual").string() + "/")) {
        // A mapped device (LVM, encryption) or RAID set: the bus of what lies beneath.
        std::error_code error;
        if (depth < kMaxStackDepth && std::filesystem::is_directory(disk / "slaves", error)) {
            // Only the first slave is followed: a set over several disks reports the bus of
            // whichever entry the iterator yields first. If canonical fails, the loop ends and the
            // device is classified by its own name below.
            for (const auto& slave : std::filesystem::directory_iterator(disk / "slaves", error)) {
                auto beneath = std::filesystem::canonical(slave.path(), error);
                if (!error) {
                    return busOfFolder(sysfs, beneath, depth + 1);
                }
                break;
            }
        }
        // This name-based classification is reached when there are no slaves, the depth limit was
        // hit, or the slave could not be resolved.
        if (name.starts_with("loop")) {
            return StorageBus::FileBackedVirtual;
        }
        return name.starts_with("md") ? StorageBus::Raid : StorageBus::Virtual;
    }
    // The first component that tells the bus, from the controller outwards.
    std::vector<std::string> components;
    for (const auto& part : disk) {
        components.push_back(part.string());
    }
    const auto any = [&](auto&& test) {
        for (const auto& component : components) {
            if (test(std::string_view(component))) {
                return true;
            }
        }
        return false;
    };
    // The tests run in a fixed order, not by position in the path. A disk whose path holds both
    // usb1 and host2 is Usb, because the usb test comes first.
    if (any([](std::string_view c) { return startsWithDigitAfter(c, "usb"); })) {
        return StorageBus::Usb;
    }
    if (any([](std::string_view c) {
            return startsWithDigitAfter(c, "fw") || c.find("firewire") != c.npos;
        })) {
        return StorageBus::Ieee1394;
    }
    if (any([](std::string_view c) { return startsWithDigitAfter(c, "nvme"); })) {
        return StorageBus::Nvme;
    }
    if (any([](std::string_view c) { return startsWithDigitAfter(c, "ata"); })) {
        return StorageBus::Sata;
    }
    if (any([](std::string_view c) { return startsWithDigitAfter(c, "mmc"); })) {
        return StorageBus::Sd;
    }
    if (any([](std::string_view c) { return startsWithDigitAfter(c, "virtio"); })) {
        return StorageBus::Virtual;
    }
    // The host test runs after every other bus, so Scsi is the answer only when no earlier test
    // matched.
    if (any([](std::string_view c) { return startsWithDigitAfter(c, "host"); })) {
        return StorageBus::Scsi;
    }
    return StorageBus::Unknown;
}

// Upper-cases ASCII letters only, whatever the C locale is.
std::string upperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

std::u16string widenedAscii(std::string_view text) {
    std::u16string out;
    for (const char c : text) {
        // Mount table types are ASCII; anything else shows as '?'.
        out += static_cast<unsigned char>(c) < 0x80 ? static_cast<char16_t>(c) : u'?';
    }
    return out;
}

} // namespace

// Only a failing stat, or the statfs fallback, throws. An unreadable mount table or device source
// leaves fewer facts instead.
HostVolume ExamineVolume(const std::filesystem::path& directory) {
    struct stat info {};
    if (::stat(directory.c_str(), &info) != 0) {
        ThrowErrno(errno, "cannot examine", directory);
    }
    HostVolume volume;
    const auto entry = mountEntryOf(info.st_dev);
    // The table gives names that the magic table cannot. For example, fuse.sshfs would come back
    // from statfs only as "fuse" and so would miss the network list.
    volume.fileSystemType = entry ? entry->type : typeFromMagic(directory);
    if (isOneOf(kNetworkFileSystems, volume.fileSystemType)) {
        return volume;
    }
    // The mount source names the device where the file system's own number is
    // an anonymous one (btrfs subvolumes).
    struct stat source {};
    // The source is used only when it is an absolute path that stat reaches and that is a block
    // device. A source such as "tmpfs" falls through to st_dev.
    if (entry && entry->source.starts_with('/') && ::stat(entry->source.c_str(), &source) == 0 &&
        S_ISBLK(source.st_mode)) {
        volume.device = BlockDevice{major(source.st_rdev), minor(source.st_rdev)};
    } else if (major(info.st_dev) != 0) {
        volume.device = BlockDevice{major(info.st_dev), minor(info.st_dev)};
    }
    return volume;
}

// The checks go from type to device. A tmpfs is therefore a RAM disk before its missing device
// could make it Fixed, and an sr* disk is a CD-ROM even if sysfs also marks it removable.
DriveType DriveTypeOf(const HostVolume& volume, const std::filesystem::path& sysfs) {
    if (isOneOf(kNetworkFileSystems, volume.fileSystemType)) {
        return DriveType::Remote;
    }
    // Kept in memory only: what is put there is gone at the next boot.
    if (isOneOf(kMemoryFileSystems, volume.fileSystemType)) {
        return DriveType::Ramdisk;
    }
    if (volume.fileSystemType == "iso9660" || volume.fileSystemType == "udf" ||
        (volume.device && volume.device->major == kScsiCdromMajor)) {
        return DriveType::Cdrom;
    }
    if (volume.device) {
        if (const auto folder = sysfsFolder(sysfs, *volume.device)) {
            if (diskFolder(*folder).filename().string().starts_with("sr")) {
                return DriveType::Cdrom;
            }
            // A missing or unreadable flag gives nothing, which is unequal to "1", so the drive is
            // Fixed.
            if (readLine(diskFolder(*folder) / "removable") == "1") {
                return DriveType::Removable;
            }
        }
    }
    return DriveType::Fixed;
}

// kNativeFileSystems is checked first, so ntfs and tmpfs alike report "NTFS".
std::u16string FileSystemNameOf(const HostVolume& volume) {
    const std::string& type = volume.fileSystemType;
    if (isOneOf(kNativeFileSystems, type)) {
        return u"NTFS";
    }
    if (type == "vfat") {
        return u"FAT32";
    }
    if (type == "msdos") {
        return u"FAT";
    }
    if (type == "exfat") {
        return u"exFAT";
    }
    if (type == "iso9660") {
        return u"CDFS";
    }
    if (type == "udf") {
        return u"UDF";
    }
    // For example, "nfs4" gives u"NFS4". The result is cut to at most 31 code units.
    return widenedAscii(upperAscii(type)).substr(0, 31);
}

std::optional<StorageBus> StorageBusOf(const HostVolume& volume, const std::filesystem::path& sysfs) {
    if (isOneOf(kNetworkFileSystems, volume.fileSystemType)) {
        return std::nullopt;
    }
    // A volume with no device is reported as Virtual rather than as a failed query.
    if (!volume.device) {
        return StorageBus::Virtual;
    }
    const auto folder = sysfsFolder(sysfs, *volume.device);
    if (!folder) {
        return std::nullopt;
    }
    // Starting depth at 0 allows up to kMaxStackDepth layers of mapped devices.
    return busOfFolder(sysfs, *folder, 0);
}

std::optional<std::uint64_t> FreeBytesOf(const std::filesystem::path& directory) {
    struct statvfs info {};
    if (::statvfs(directory.c_str(), &info) != 0) {
        return std::nullopt;
    }
    const std::uint64_t blocks = info.f_bfree;
    // f_frsize is the unit that f_bfree counts in. f_bsize is used only when a file system reports
    // f_frsize as 0.
    const std::uint64_t size = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
    // The result saturates instead of wrapping. With 4096-byte blocks, any count above max / 4096
    // would overflow, so the maximum is returned.
    if (size != 0 && blocks > std::numeric_limits<std::uint64_t>::max() / size) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return blocks * size;
}

} // namespace Halden::Qm::System::Host
