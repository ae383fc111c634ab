/*
 * Tests the drive service, which answers Windows drive questions for the test prefix: letters,
 * type, bus, file system name, free space and path resolution. Answers come from pins in the
 * prefix's machine.toml under [drives.x] tables, from links in its dosdevices folder, and from the
 * host. On the host side, DriveTypeOf, StorageBusOf and FileSystemNameOf work from a volume's file
 * system type and block device through sysfs. C: defaults to the prefix's drive_c, which is made
 * on first use. A drive whose folder is gone or has become a file is absent, and a pin that cannot
 * be read raises HostError instead of giving an answer.
 */
#include <gtest/gtest.h>
#include <sys/statfs.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "System/Exception.h"
#include "System/IO/DirectoryInfo.h"
#include "System/String.h"
#include "host/DrivePaths.h"
#include "host/DriveService.h"
#include "host/Environment.h"
#include "host/HostError.h"
#include "host/WindowsPath.h"
#include "host/linux/HostVolumes.h"
#include "support/TestPrefix.h"

namespace {

namespace fs = std::filesystem;
namespace Host = Halden::Qm::System::Host;
using Host::DriveType;
using Host::StorageBus;
using DriveServiceTest = Halden::Qm::Testing::PrefixTest;

// The tests rewrite pins and links between calls, so each call must see the prefix as it is at
// that moment.
Host::DriveService& drives() { return Host::Environment::Current().Drives(); }

fs::path makeDirectory(const fs::path& path) {
    fs::create_directories(path);
    return path;
}

// A drive link is a folder symlink named like "d:" under dosdevices.
void linkDrive(const fs::path& prefix, char letter, const fs::path& target) {
    fs::create_directories(prefix / "dosdevices");
    fs::create_directory_symlink(target, prefix / "dosdevices" / (std::string(1, letter) + ":"));
}

TEST_F(DriveServiceTest, PinsAnswerForADriveThatIsThere) {
    const fs::path disk = makeDirectory(m_prefix.Path() / "disks" / "d");
    // Table names may be lower or upper case (drives.d, drives.E), and both pinned drives point at
    // the same folder.
    m_prefix.WriteFile("machine.toml",
                       "[drives.d]\npath = \"" + disk.string() +
                           "\"\ntype = \"fixed\"\nbus = \"usb\"\nfilesystem = \"NTFS\"\n"
                           "free_bytes = 5368709120\n"
                           "[drives.E]\npath = \"" +
                           disk.string() +
                           "\"\ntype = \"removable\"\nbus = \"unknown\"\nfilesystem = \"FAT32\"\n");
    // C: is there by default; D: and E: come from the pins, listed upper-case in letter order.
    EXPECT_EQ(drives().LogicalDrives(), (std::vector<char16_t>{u'C', u'D', u'E'}));
    // Letters are matched without regard to case.
    EXPECT_EQ(drives().GetDriveType(u'd'), DriveType::Fixed);
    EXPECT_EQ(drives().BusType(u'D'), StorageBus::Usb);
    EXPECT_EQ(drives().FileSystemName(u'D'), u"NTFS");
    EXPECT_EQ(drives().FreeBytes(u'D'), 5368709120U);
    EXPECT_EQ(drives().ResolvePath(u"D:\\Rec\\a"), disk / "Rec" / "a");
    // A bare drive root resolves to the pinned folder itself.
    EXPECT_EQ(drives().ResolvePath(u"d:\\"), disk);
    EXPECT_EQ(drives().GetDriveType(u'e'), DriveType::Removable);
    // A pinned bus of "unknown" makes the bus query fail, so it returns nullopt rather than a
    // value.
    EXPECT_EQ(drives().BusType(u'E'), std::nullopt); // "unknown": the storage query fails
    EXPECT_EQ(drives().FileSystemName(u'E'), u"FAT32");
    EXPECT_EQ(drives().CommonAppDataFolder(), u"C:\\ProgramData");
}

TEST_F(DriveServiceTest, TheDriveMapLinksLettersAndCDefaultsToThePrefix) {
    const fs::path prefix = m_prefix.Path();
    // With no links, C: resolves under drive_c.
    EXPECT_EQ(drives().ResolvePath(u"C:\\x"), prefix / "drive_c" / "x");
    EXPECT_TRUE(fs::is_directory(prefix / "drive_c")); // made on first use
    // A letter with nothing behind it reports NoRootDirectory.
    EXPECT_EQ(drives().GetDriveType(u'D'), DriveType::NoRootDirectory);
    EXPECT_EQ(drives().LogicalDrives(), std::vector<char16_t>{u'C'});

    const fs::path other = makeDirectory(prefix / "elsewhere");
    linkDrive(prefix, 'c', other);
    linkDrive(prefix, 'f', other);
    // A c: link takes over from drive_c, and results go through the link path, not its target.
    EXPECT_EQ(drives().ResolvePath(u"c:\\x"), prefix / "dosdevices" / "c:" / "x");
    EXPECT_EQ(drives().ResolvePath(u"F:\\y"), prefix / "dosdevices" / "f:" / "y");
    EXPECT_EQ(drives().LogicalDrives(), (std::vector<char16_t>{u'C', u'F'}));

    // Pinned absent, a linked drive is not there.
    m_prefix.WriteFile("machine.toml", "[drives.f]\ntype = \"absent\"\n");
    // The "absent" type pin hides the f: link: the letter has no root, resolves nothing and drops
    // out of the list.
    EXPECT_EQ(drives().GetDriveType(u'F'), DriveType::NoRootDirectory);
    EXPECT_FALSE(drives().ResolvePath(u"F:\\y"));
    EXPECT_EQ(drives().LogicalDrives(), std::vector<char16_t>{u'C'});
}

TEST_F(DriveServiceTest, OnlyDrivePathsResolveAndNeverAboveTheRoot) {
    const fs::path driveC = m_prefix.Path() / "drive_c";
    struct Case {
        std::u16string path;
        std::optional<fs::path> expected;
    };
    // A 255-character name is the longest that passes; one more character fails.
    const std::u16string longest = u"C:\\" + std::u16string(255, u'a');
    // Trailing dots and spaces are dropped, so a component of only dots or spaces shrinks to
    // nothing and fails. Names go to the host as UTF-8 and fail past 255 bytes, as with 86
    // three-byte characters making 258 bytes. Device names such as CON or LPT1 fail with any
    // extension, as do stream colons, wildcards, embedded NUL and lone surrogates. UNC,
    // device-namespace, rooted and drive-relative forms also fail, while C:\.. stays at the drive
    // root.
    const std::vector<Case> cases{
        {u"C:\\Rec\\..\\..\\..\\etc", driveC / "etc"},
        {u"c:/a/./b\\\\", driveC / "a" / "b"},
        {u"C:\\..", driveC},
        {u"C:\\a.\\b. .", driveC / "a" / "b"}, // trailing dots and spaces go, as Windows drops them
        {u"C:\\Lumen Rec\\\u9332\u753b", driveC / "Lumen Rec" / "\xE9\x8C\xB2\xE7\x94\xBB"},
        {longest, driveC / std::string(255, 'a')},
        {longest + u"b", std::nullopt}, // a name too long for the host
        {u"C:\\" + std::u16string(128, u'a') + u"\\" + std::u16string(128, u'a'), std::nullopt}, // over-long
        {u"C:\\" + std::u16string(86, u'\u9332'), std::nullopt}, // 258 bytes of UTF-8
        {u"", std::nullopt},
        {u"relative\\x", std::nullopt},
        {u"\\rooted", std::nullopt},
        {u"C:", std::nullopt},
        {u"C:drive-relative", std::nullopt},
        {u"\\\\server\\share\\x", std::nullopt},
        {u"//server/share/x", std::nullopt},
        {u"\\\\.\\C:", std::nullopt},
        {u"\\\\?\\C:\\x", std::nullopt},
        {u"\\??\\C:\\x", std::nullopt},
        {u"C:\\x\\CON", std::nullopt},
        {u"C:\\x\\lpt1.txt", std::nullopt},
        {u"C:\\a:stream", std::nullopt},
        {u"C:\\a*b", std::nullopt},
        {std::u16string(u"C:\\a\0b", 6), std::nullopt},
        {u"C:\\a\\...\\b", std::nullopt},
        {u"C:\\a\\ \\b", std::nullopt},
        {u"C:\\a\xD800", std::nullopt},
        {u"1:\\x", std::nullopt},
        {u"D:\\x", std::nullopt}, // no such drive
    };
    for (const auto& c : cases) {
        // Failures are labelled with the path's UTF-8 form.
        EXPECT_EQ(drives().ResolvePath(c.path), c.expected) << Halden::Qm::System::String(c.path).ToUtf8();
    }
}

TEST_F(DriveServiceTest, AVanishedDriveOrAFileInItsPlaceIsAbsentAndNothingIsWritten) {
    const fs::path disk = makeDirectory(m_prefix.Path() / "disks" / "d");
    // E: is linked, its type pinned (the prefix may lie on tmpfs, a RAM disk).
    m_prefix.WriteFile("machine.toml", "[drives.d]\npath = \"" + disk.string() +
                                           "\"\ntype = \"fixed\"\nbus = \"sata\"\nfilesystem = \"NTFS\"\n"
                                           "free_bytes = 1\n[drives.e]\ntype = \"fixed\"\n");
    const fs::path linked = makeDirectory(m_prefix.Path() / "disks" / "e");
    linkDrive(m_prefix.Path(), 'e', linked);
    // Both drives are present first, so what follows shows that the change alone makes them
    // absent.
    ASSERT_EQ(drives().GetDriveType(u'D'), DriveType::Fixed);
    ASSERT_EQ(drives().GetDriveType(u'E'), DriveType::Fixed);

    // D:'s pinned folder is removed, and E:'s linked folder is replaced by a regular file of the
    // same name.
    fs::remove(disk);
    std::ofstream(linked.string() + "-file").put('x');
    fs::remove(linked);
    fs::rename(linked.string() + "-file", linked); // a file where the drive's directory was
    // Neither drive keeps a type, file system, bus, free space or resolved path, and DirectoryInfo
    // must throw rather than create the missing folder.
    for (const char16_t letter : {u'D', u'E'}) {
        EXPECT_EQ(drives().GetDriveType(letter), DriveType::NoRootDirectory);
        EXPECT_FALSE(drives().FileSystemName(letter));
        EXPECT_FALSE(drives().BusType(letter));
        EXPECT_FALSE(drives().FreeBytes(letter));
        const std::u16string path = std::u16string{letter} + u":\\Rec";
        EXPECT_FALSE(drives().ResolvePath(path));
        Halden::Qm::System::IO::DirectoryInfo folder{Halden::Qm::System::String(path)};
        EXPECT_FALSE(folder.IsExists());
        EXPECT_THROW(folder.Create(), Halden::Qm::System::IO::IOException);
    }
    EXPECT_EQ(drives().LogicalDrives(), std::vector<char16_t>{u'C'});
    // The failed Create did not bring D:'s folder back, and E:'s file was not replaced by a
    // directory.
    EXPECT_FALSE(fs::exists(disk));
    EXPECT_TRUE(fs::is_regular_file(linked));

    // The default c: in the way of a file is absent too; the file stays.
    fs::remove(m_prefix.Path() / "drive_c");
    // The same holds for the default drive: a file named drive_c makes C: absent and is not turned
    // back into a directory on first use.
    std::ofstream(m_prefix.Path() / "drive_c").put('x');
    EXPECT_EQ(drives().GetDriveType(u'C'), DriveType::NoRootDirectory);
    EXPECT_TRUE(fs::is_regular_file(m_prefix.Path() / "drive_c"));
}

TEST_F(DriveServiceTest, UnreadablePinsAreAnErrorNotAnAnswer) {
    // "fixd" is no known type, so reading the pins fails.
    m_prefix.WriteFile("machine.toml", "[drives.d]\ntype = \"fixd\"\n");
    EXPECT_THROW(drives().GetDriveType(u'D'), Host::HostError);
    // The bad pin for D: breaks a C: question too, so a pin error affects every drive, not only
    // the one it names.
    EXPECT_THROW(drives().ResolvePath(u"C:\\x"), Host::HostError);
}

// The prefix's own file system, as the host shows it.
TEST_F(DriveServiceTest, UnpinnedFactsComeFromTheHost) {
    const auto name = drives().FileSystemName(u'C');
    ASSERT_TRUE(name);
    EXPECT_FALSE(name->empty());
    const auto free = drives().FreeBytes(u'C');
    ASSERT_TRUE(free);
    // Free bytes can't exceed the capacity of the host file system under the prefix.
    EXPECT_LE(*free, fs::space(m_prefix.Path()).capacity);

    struct statfs info {};
    // The host's own file system type decides what the prefix's C: should report.
    ASSERT_EQ(statfs(m_prefix.Path().c_str(), &info), 0);
    // ext2/3/4, xfs, btrfs, tmpfs, overlay: native file systems with permissions.
    const std::vector<unsigned long> native{0xEF53, 0x58465342, 0x9123683E, 0x01021994, 0x794C7630};
    // On these types C: must look like an NTFS disk; other host file systems are left unchecked
    // here.
    if (std::find(native.begin(), native.end(), static_cast<unsigned long>(info.f_type)) != native.end()) {
        EXPECT_EQ(*name, u"NTFS");
        // tmpfs is kept in memory: a RAM disk.
        EXPECT_EQ(drives().GetDriveType(u'C'),
                  info.f_type == 0x01021994 ? DriveType::Ramdisk : DriveType::Fixed);
    }
    // Only these two types have a bus the test can predict; a disk-backed prefix's bus depends on
    // the machine.
    if (static_cast<unsigned long>(info.f_type) == 0x01021994 ||
        static_cast<unsigned long>(info.f_type) == 0x794C7630) {
        EXPECT_EQ(drives().BusType(u'C'), StorageBus::Virtual); // no backing device: internal
    }
}

// A sysfs tree of the test's own, with the host's layout.
class FakeSysfs {
public:
    explicit FakeSysfs(fs::path root) : m_root(std::move(root)) {}

    // Adds a device (its folder relative to sysfs) reached as major:minor.
    void AddDevice(const std::string& numbers, const std::string& folder, const char* removable,
                   bool partition) {
        // For a partition, the removable flag goes to the parent disk's folder, and the
        // partition's folder gets a partition file.
        const fs::path device = m_root / folder;
        fs::create_directories(device);
        const fs::path disk = partition ? device.parent_path() : device;
        if (partition) {
            std::ofstream(device / "partition") << "1\n";
        }
        if (removable != nullptr) {
            std::ofstream(disk / "removable") << removable << "\n";
        }
        fs::create_directories(m_root / "dev" / "block");
        // dev/block/major:minor links to the device folder, so a volume's device numbers can be
        // followed to it.
        fs::create_directory_symlink(device, m_root / "dev" / "block" / numbers);
    }
    // Links a lower device into a mapped device's slaves folder, so the mapped volume can be
    // traced to the disk beneath it.
    void AddSlave(const std::string& folder, const std::string& slaveFolder) {
        const fs::path slaves = m_root / folder / "slaves";
        fs::create_directories(slaves);
        fs::create_directory_symlink(m_root / slaveFolder, slaves / fs::path(slaveFolder).filename());
    }
    const fs::path& Root() const { return m_root; }

private:
    fs::path m_root;
};

TEST_F(DriveServiceTest, BusAndRemovableMediaComeFromSysfs) {
    FakeSysfs sysfs(m_prefix.Path() / "sys");
    // Each device folder's path carries what the cases below expect: usb, ata, nvme, fw and mmc
    // parts of the path, or virtual block devices.
    const std::string usbDisk =
        "devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb";
    // sdb1 is a partition of a USB disk whose removable flag is 0, so it counts as a fixed disk on
    // USB.
    sysfs.AddDevice("8:17", usbDisk + "/sdb1", "0", true);
    sysfs.AddDevice("8:33",
                    "devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/host7/target7:0:0/7:0:0:0/block/sdc",
                    "1", false);
    sysfs.AddDevice("8:1", "devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda/sda1",
                    "0", true);
    sysfs.AddDevice("259:1", "devices/pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0/nvme0n1/nvme0n1p1", "0",
                    true);
    sysfs.AddDevice("8:49", "devices/pci0000:00/0000:00:1c.0/fw1/fw1.0/host8/target8:0:0/8:0:0:0/block/sdd",
                    "0", false);
    sysfs.AddDevice("254:0", "devices/virtual/block/dm-0", "0", false);
    // dm-0 has the USB partition as its slave, so its bus is found through that partition.
    sysfs.AddSlave("devices/virtual/block/dm-0", usbDisk + "/sdb1");
    sysfs.AddDevice("7:0", "devices/virtual/block/loop0", "0", false);
    sysfs.AddDevice("179:1", "devices/platform/soc/mmc_host/mmc0/mmc0:0001/block/mmcblk0/mmcblk0p1", "0",
                    true);
    // sr0 is marked removable but sits on ATA; its iso9660 volume makes it a CD-ROM.
    sysfs.AddDevice("11:0", "devices/pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0/block/sr0", "1",
                    false);

    struct Case {
        std::string type;
        std::optional<Host::BlockDevice> device;
        DriveType driveType;
        std::optional<StorageBus> bus;
    };
    // The drive type follows the file system and the removable flag. tmpfs and ramfs are RAM
    // disks, nfs4 and cifs are remote, and iso9660 is a CD-ROM. Volumes with no block device get a
    // Virtual bus unless they are remote, in which case there is no bus. 8:99 has no dev/block
    // entry, so its bus query fails.
    const std::vector<Case> cases{
        {"ext4", Host::BlockDevice{8, 17}, DriveType::Fixed, StorageBus::Usb},     // a USB hard disk
        {"vfat", Host::BlockDevice{8, 33}, DriveType::Removable, StorageBus::Usb}, // a USB stick
        {"ext4", Host::BlockDevice{8, 1}, DriveType::Fixed, StorageBus::Sata},
        {"btrfs", Host::BlockDevice{259, 1}, DriveType::Fixed, StorageBus::Nvme},
        {"ext4", Host::BlockDevice{8, 49}, DriveType::Fixed, StorageBus::Ieee1394},
        {"ext4", Host::BlockDevice{254, 0}, DriveType::Fixed, StorageBus::Usb}, // mapped over the USB disk
        {"ext4", Host::BlockDevice{7, 0}, DriveType::Fixed, StorageBus::FileBackedVirtual},
        {"exfat", Host::BlockDevice{179, 1}, DriveType::Fixed, StorageBus::Sd},
        {"iso9660", Host::BlockDevice{11, 0}, DriveType::Cdrom, StorageBus::Sata},
        {"ext4", Host::BlockDevice{8, 99}, DriveType::Fixed,
         std::nullopt}, // unknown to sysfs: the query fails
        {"tmpfs", std::nullopt, DriveType::Ramdisk, StorageBus::Virtual},
        {"ramfs", std::nullopt, DriveType::Ramdisk, StorageBus::Virtual},
        {"overlay", std::nullopt, DriveType::Fixed, StorageBus::Virtual},
        {"nfs4", std::nullopt, DriveType::Remote, std::nullopt},
        {"cifs", std::nullopt, DriveType::Remote, std::nullopt},
    };
    for (const auto& c : cases) {
        const Host::HostVolume volume{c.type, c.device};
        // The label gives the type and, when there is one, major:minor, so that failing cases can
        // be told apart.
        const std::string name =
            c.type + (c.device ? " " + std::to_string(c.device->major) + ":" + std::to_string(c.device->minor)
                               : std::string());
        // The sysfs root is passed in, so both functions read this fake tree rather than the
        // host's.
        EXPECT_EQ(Host::DriveTypeOf(volume, sysfs.Root()), c.driveType) << name;
        EXPECT_EQ(Host::StorageBusOf(volume, sysfs.Root()), c.bus) << name;
    }
}

// A drive on a file system held in memory is a RAM disk, which never takes
// recordings, unless machine.toml pins another type.
TEST_F(DriveServiceTest, AMemoryFileSystemIsARamDiskUnlessPinned) {
    std::string pattern = "/dev/shm/standard-test-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so pattern must be a writable buffer.
    if (!fs::is_directory("/dev/shm") || mkdtemp(pattern.data()) == nullptr) {
        GTEST_SKIP() << "no /dev/shm to make a folder in";
    }
    const fs::path memory(pattern);
    // Removes the folder at scope end, also when an assertion returns early; errors are ignored so
    // that the destructor cannot throw.
    struct Removal {
        fs::path path;
        ~Removal() {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    } removal{memory};
    struct statfs info {};
    ASSERT_EQ(statfs(memory.c_str(), &info), 0);
    // On a /dev/shm that is not tmpfs, the RAM disk rule can't be shown.
    if (info.f_type != 0x01021994) {
        GTEST_SKIP() << "/dev/shm is no tmpfs here";
    }
    linkDrive(m_prefix.Path(), 'r', memory);
    // P: is pinned to the same memory folder as a fixed drive, to show that a pin outweighs the
    // RAM disk rule.
    m_prefix.WriteFile("machine.toml", "[drives.p]\npath = \"" + memory.string() + "\"\ntype = \"fixed\"\n");
    // R: has no pin, so the host decides its type: tmpfs makes it a RAM disk, still named NTFS and
    // on a Virtual bus.
    EXPECT_EQ(drives().GetDriveType(u'R'), DriveType::Ramdisk);
    EXPECT_EQ(drives().FileSystemName(u'R'), u"NTFS");
    EXPECT_EQ(drives().BusType(u'R'), StorageBus::Virtual);
    EXPECT_EQ(drives().GetDriveType(u'P'), DriveType::Fixed); // pinned
}

TEST_F(DriveServiceTest, FileSystemNamesAreThoseAVolumeReports) {
    struct Case {
        const char* type;
        std::u16string name;
    };
    // Native host types all report NTFS, and others map to the Windows name of the same file
    // system. Types with no such name, such as nfs4 and fuseblk, come back upper-cased.
    const std::vector<Case> cases{
        {"ext4", u"NTFS"},  {"xfs", u"NTFS"},        {"btrfs", u"NTFS"},   {"tmpfs", u"NTFS"},
        {"ramfs", u"NTFS"}, {"overlay", u"NTFS"},    {"ntfs3", u"NTFS"},   {"vfat", u"FAT32"},
        {"msdos", u"FAT"},  {"exfat", u"exFAT"},     {"iso9660", u"CDFS"}, {"udf", u"UDF"},
        {"nfs4", u"NFS4"},  {"fuseblk", u"FUSEBLK"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Host::FileSystemNameOf(Host::HostVolume{c.type, std::nullopt}), c.name) << c.type;
    }
}

} // namespace
