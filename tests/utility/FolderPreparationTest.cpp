/*
 * Tests how the folder preparations classify drives and then choose, create and grant folders, on
 * machines each test pins through TEST_DRIVES. A test calls prepareFolder,
 * prepareConfiguredFolder, prepareInternalFolder, isUsableFolder or the utility's GetNtfsDriveList
 * and EnsureInternalFolder with drive-letter values. It then checks the FolderPath left behind,
 * the folders on the disk directories and the Users grant. In the expected paths, prepareFolder's
 * folders move to the last internal fixed NTFS drive and prepareInternalFolder's to the first
 * internal fixed drive. Failures must surface as IOException. The last test wraps the current
 * security service in one that reads access lists but refuses every grant.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Standard/IStandardUtility.h"
#include "System/Exception.h"
#include "System/String.h"
#include "System/StringArray.h"
#include "host/Environment.h"
#include "host/HostError.h"
#include "host/SecurityService.h"
#include "support/TestDrives.h"
#include "support/TestPrefix.h"
#include "utility/FolderPreparation.h"

namespace {

namespace fs = std::filesystem;
namespace Host = Halden::Qm::System::Host;
namespace Standard = Halden::Qm::Standard;
using Halden::Qm::System::String;
using Halden::Qm::System::IO::IOException;
using Standard::FolderPath;

using Drive = Halden::Qm::Testing::TestDrive;

// The test's drives (support/TestDrives.h: pinned in machine.toml on Linux),
// each with a directory of its own in the test prefix (<prefix>/disks/<letter>).
class FolderPreparationTest : public Halden::Qm::Testing::PrefixTest {
protected:
    void SetUp() override { m_drives.KeepGrants(); }

    // Letters are passed in lower case; the tests lower an upper-case drive letter with | 0x20
    // before calling it.
    fs::path Disk(char letter) const { return m_drives.Root(letter); }

    // Every folder below the disks, as relative paths.
    std::vector<fs::path> FoldersOnDisks() const {
        // Every entry below the disks is taken recursively, relative to the disks directory;
        // sorting makes the list independent of the iterator's order, so counts and comparisons
        // before and after a call are stable.
        std::vector<fs::path> folders;
        for (const auto& entry : fs::recursive_directory_iterator(m_prefix.Path() / "disks")) {
            folders.push_back(fs::relative(entry.path(), m_prefix.Path() / "disks"));
        }
        std::sort(folders.begin(), folders.end());
        return folders;
    }

    Halden::Qm::Testing::TestDrives m_drives{m_prefix};
};

// C: and E: internal fixed NTFS, D: a USB hard disk with NTFS, F: an internal
// FAT32 disk, G: a USB stick, H: a disk whose bus cannot be learned, R: a network drive.
const std::vector<Drive> kMachine{
    {'c', "fixed", "sata", "NTFS"},     {'d', "fixed", "usb", "NTFS"},      {'e', "fixed", "nvme", "NTFS"},
    {'f', "fixed", "sata", "FAT32"},    {'g', "removable", "usb", "FAT32"}, {'h', "fixed", "unknown", "NTFS"},
    {'r', "remote", "unknown", "NTFS"},
};

TEST_F(FolderPreparationTest, DriveClassesFollowTypeBusAndFileSystem) {
    TEST_DRIVES(m_drives, kMachine);
    struct Case {
        char16_t letter;
        bool fixed;
        bool external;
        bool internalFixed;
        bool ntfs;
    };
    // The rows show a drive is external when its bus is neither sata nor nvme or when it is not
    // fixed, and internal fixed when it is fixed and not external. So D: (usb) and H: (unknown
    // bus) are fixed yet external, and the absent Q:, the digit '1' and '\0' count as external and
    // nothing else.
    const std::vector<Case> cases{
        {u'C', true, false, true, true},   {u'D', true, true, false, true},
        {u'E', true, false, true, true},   {u'F', true, false, true, false},
        {u'G', false, true, false, false}, {u'H', true, true, false, true},
        {u'R', false, true, false, true},  {u'Q', false, true, false, false}, // no drive: no device to open
        {u'1', false, true, false, false}, {u'\0', false, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<char>(c.letter));
        EXPECT_EQ(Standard::isFixedDrive(c.letter), c.fixed);
        EXPECT_EQ(Standard::isExternalBusDrive(c.letter), c.external);
        EXPECT_EQ(Standard::isInternalFixedDrive(c.letter), c.internalFixed);
        EXPECT_EQ(Standard::isNtfsVolume(c.letter), c.ntfs);
    }
    EXPECT_EQ(Standard::findFirstInternalFixedDrive(), u'C');
    // F: is internal and fixed, but FAT32, so the last internal fixed NTFS drive is E: although F:
    // comes later.
    EXPECT_EQ(Standard::findLastInternalFixedNtfsDrive(), u'E');
}

TEST_F(FolderPreparationTest, TheFileSystemNameIsComparedWithoutCase) {
    TEST_DRIVES(
        m_drives,
        {{'c', "fixed", "sata", "ntfs"}, {'d', "fixed", "sata", "NTFS-3G"}, {'e', "fixed", "sata", "Ntfs"}});
    EXPECT_TRUE(Standard::isNtfsVolume(u'C'));
    EXPECT_FALSE(Standard::isNtfsVolume(u'D'));
    // The file system name is compared whole, ignoring case: "ntfs" and "Ntfs" match but "NTFS-3G"
    // does not. The drive letter may be lower case too.
    EXPECT_TRUE(Standard::isNtfsVolume(u'e'));
}

TEST_F(FolderPreparationTest, TheNtfsDriveListNamesFixedNtfsDrivesInOrder) {
    TEST_DRIVES(m_drives, {{'c', "fixed", "sata", "NTFS"},
                           {'d', "fixed", "nvme", "NTFS"},
                           {'e', "fixed", "sata", "FAT32"},
                           {'f', "fixed", "usb", "NTFS"},
                           {'g', "removable", "usb", "NTFS"}});
    Standard::IStandardUtility* utility = Standard::CreateStandardUtility();
    ASSERT_NE(utility, nullptr);
    Halden::Qm::System::StringArray list;
    // The stale entry must be gone after the call, so the list is cleared before it is filled.
    list.AddString(String(u"stale"));
    const auto texts = [&list] {
        std::vector<std::u16string> out;
        for (int i = 0; i < list.GetLength(); ++i) {
            out.emplace_back(list.GetString(i).View());
        }
        return out;
    };
    // false lists only internal fixed NTFS drives (C:, D:); true adds the external fixed F:. The
    // removable G: and the FAT32 E: are never listed.
    utility->GetNtfsDriveList(list, false);
    EXPECT_EQ(texts(), (std::vector<std::u16string>{u"C:", u"D:"}));
    utility->GetNtfsDriveList(list, true);
    EXPECT_EQ(texts(), (std::vector<std::u16string>{u"C:", u"D:", u"F:"}));
    Standard::DestroyStandardUtility(utility);
}

TEST_F(FolderPreparationTest, AFolderPathIsTrimmedAndKeepsItsFirstDrive) {
    // Blanks and tabs around the value are trimmed, and m_drive keeps its first character; an
    // all-blank value has drive '\0'.
    const FolderPath folder(String(u" \tD:\\Lumen\\Rec  "));
    EXPECT_EQ(folder.m_path, String(u"D:\\Lumen\\Rec"));
    EXPECT_EQ(folder.m_drive, u'D');
    EXPECT_EQ(FolderPath(String(u"   ")).m_drive, u'\0');
    TEST_DRIVES(m_drives, {{'c', "fixed", "sata", "NTFS"}, {'f', "fixed", "sata", "FAT32"}});
    FolderPath moved(String(u"F:\\Lumen\\Rec"));
    // F: is FAT32, so the folder moves to C:, the only internal NTFS drive here; m_path changes
    // while m_drive still says F.
    ASSERT_TRUE(Standard::prepareFolder(moved, true));
    EXPECT_EQ(moved.m_path, String(u"C:\\Lumen\\Rec"));
    EXPECT_EQ(moved.m_drive, u'F');
}

TEST_F(FolderPreparationTest, RelocationGoesToTheLastInternalNtfsOrTheFirstInternalDrive) {
    TEST_DRIVES(m_drives, kMachine);
    TEST_GRANTS_SEEN(m_drives);
    struct Case {
        const char16_t* value;
        bool existing;
        int procedure; // 0 prepareFolder (any fixed), 1 prepareFolder (internal), 2 prepareInternalFolder
        const char16_t* expected;
    };
    // procedure 0 accepts any fixed NTFS drive and 1 only an internal one, so D:\Lumen\Rec stays
    // while D:\Lumen\Smp moves to E:. prepareInternalFolder keeps any internal fixed drive, even
    // the FAT32 F:, and sends the rest to C:. An existing folder on a drive that does not qualify
    // is moved all the same.
    const std::vector<Case> cases{
        {u"F:\\Lumen\\Rec", true, 0, u"E:\\Lumen\\Rec"}, // an existing folder on FAT32: by its letter only
        {u"F:\\Lumen\\Rec2", false, 0, u"E:\\Lumen\\Rec2"},
        {u"D:\\Lumen\\Rec", false, 0, u"D:\\Lumen\\Rec"},  // a USB NTFS fixed disk is any fixed drive
        {u"D:\\Lumen\\Smp", false, 1, u"E:\\Lumen\\Smp"},  // ... but no internal one
        {u"G:\\Lumen\\Tmp", true, 0, u"E:\\Lumen\\Tmp"},   // removable
        {u"R:\\Lumen\\Tmp", false, 0, u"E:\\Lumen\\Tmp"},  // remote
        {u"Q:\\Lumen\\Tmp", false, 0, u"E:\\Lumen\\Tmp"},  // no such drive
        {u"C:\\Lumen\\Rec", false, 0, u"C:\\Lumen\\Rec"},  // qualifies: stays
        {u"G:\\Lumen\\Data", true, 2, u"C:\\Lumen\\Data"}, // first internal fixed drive
        {u"H:\\Lumen\\Data", false, 2, u"C:\\Lumen\\Data"},
        {u"F:\\Lumen\\Data", false, 2, u"F:\\Lumen\\Data"}, // FAT32 internal: kept
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(String(c.value).ToUtf8());
        const FolderPath original{String(c.value)};
        if (c.existing) {
            // Substring(9) drops the drive and the first folder, "F:\Lumen\" being nine code
            // units, and leaves the last folder, e.g. "Rec".
            fs::create_directories(Disk(static_cast<char>(c.value[0] | 0x20)) / "Lumen" /
                                   String(c.value).Substring(9).ToUtf8());
        }
        FolderPath folder{String(c.value)};
        const bool done = c.procedure == 2 ? Standard::prepareInternalFolder(folder)
                                           : Standard::prepareFolder(folder, c.procedure == 0);
        EXPECT_TRUE(done);
        EXPECT_EQ(folder.m_path, String(c.expected));
        const fs::path made = Disk(static_cast<char>(c.expected[0] | 0x20)) / "Lumen" /
                              String(c.expected).Substring(9).ToUtf8();
        EXPECT_TRUE(fs::is_directory(made));
        // Every prepared folder, moved or not, must also carry Users' full control.
        EXPECT_TRUE(Standard::usersHaveFullControl(folder.m_path));
    }
}

// The one machine a test has on Windows too: the system's C: and a fixed NTFS
// drive mapped by the test, whose bus cannot be learned (external).
TEST_F(FolderPreparationTest, ADriveOfUnknownBusServesAnyFixedFolderAndNoInternalOne) {
    TEST_DRIVES(m_drives, {{'c', "fixed", "sata", "NTFS"}, {'h', "fixed", "unknown", "NTFS"}});
    EXPECT_TRUE(Standard::isFixedDrive(u'H'));
    EXPECT_TRUE(Standard::isExternalBusDrive(u'H'));
    EXPECT_FALSE(Standard::isInternalFixedDrive(u'H'));
    EXPECT_TRUE(Standard::isNtfsVolume(u'h'));
    EXPECT_FALSE(Standard::isExternalBusDrive(u'C'));
    EXPECT_EQ(Standard::findFirstInternalFixedDrive(), u'C');
    EXPECT_EQ(Standard::findLastInternalFixedNtfsDrive(), u'C');
    // Taken once: a non-empty text means grants cannot be checked on this host. The drives and
    // relocations are still checked, and the skip at the end reports why the rest was not.
    const std::string grants = m_drives.GrantsSeen();
    struct Case {
        const char16_t* value;
        int procedure; // 0 prepareFolder (any fixed), 1 prepareFolder (internal), 2 prepareInternalFolder
        const char16_t* expected;
    };
    const std::vector<Case> cases{
        {u"H:\\Lumen\\Rec", 0, u"H:\\Lumen\\Rec"},
        {u"H:\\Lumen\\Smp", 1, u"C:\\Lumen\\Smp"},
        {u"H:\\Lumen\\Data", 2, u"C:\\Lumen\\Data"},
        {u"C:\\Lumen\\Tmp", 0, u"C:\\Lumen\\Tmp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(String(c.value).ToUtf8());
        FolderPath folder{String(c.value)};
        const bool done = c.procedure == 2 ? Standard::prepareInternalFolder(folder)
                                           : Standard::prepareFolder(folder, c.procedure == 0);
        EXPECT_TRUE(done);
        EXPECT_EQ(folder.m_path, String(c.expected));
        EXPECT_TRUE(fs::is_directory(Disk(static_cast<char>(c.expected[0] | 0x20)) / "Lumen" /
                                     String(c.expected).Substring(9).ToUtf8()));
        if (grants.empty()) {
            EXPECT_TRUE(Standard::usersHaveFullControl(folder.m_path));
            // Asked again by the path it has now (a moved folder keeps its first drive).
            const FolderPath made{folder.m_path};
            // The folder is asked about again by its new path: usable for any fixed drive in every
            // case, and for internal drives only when it ended on C:.
            EXPECT_TRUE(Standard::isUsableFolder(made, true));
            EXPECT_EQ(Standard::isUsableFolder(made, false), c.expected[0] == u'C');
        }
    }
    // The moved folders were made only on C:, never left behind on H:.
    EXPECT_FALSE(fs::exists(Disk('h') / "Lumen" / "Smp"));
    EXPECT_FALSE(fs::exists(Disk('h') / "Lumen" / "Data"));
    if (!grants.empty()) {
        GTEST_SKIP() << "the drives and the relocations were checked, the grants and usability were not: "
                     << grants;
    }
}

TEST_F(FolderPreparationTest, UsabilityNeedsTheClassNtfsAndTheGrant) {
    TEST_DRIVES(m_drives, kMachine);
    TEST_GRANTS_SEEN(m_drives);
    FolderPath usb{String(u"D:\\Rec")};
    ASSERT_TRUE(Standard::prepareFolder(usb, true));
    // D: is fixed but on USB, so the prepared folder is usable when any fixed drive will do and
    // not when an internal one is needed; blanks around the value do not matter.
    EXPECT_TRUE(Standard::isUsableFolder(FolderPath(String(u"D:\\Rec")), true));
    EXPECT_FALSE(Standard::isUsableFolder(FolderPath(String(u"D:\\Rec")), false));
    EXPECT_TRUE(Standard::isUsableFolder(FolderPath(String(u"  D:\\Rec  ")), true));

    fs::create_directories(Disk('c') / "NoGrant");
    // An existing folder without Users' full control is not usable, nor is a granted folder on
    // FAT32 or a missing folder.
    EXPECT_FALSE(Standard::isUsableFolder(FolderPath(String(u"C:\\NoGrant")), true));
    fs::create_directories(Disk('f') / "Fat");
    EXPECT_TRUE(Standard::addUsersFullControl(String(u"F:\\Fat")));
    EXPECT_FALSE(Standard::isUsableFolder(FolderPath(String(u"F:\\Fat")), true)); // FAT32
    EXPECT_FALSE(Standard::isUsableFolder(FolderPath(String(u"C:\\Missing")), true));
}

TEST_F(FolderPreparationTest, TheConfiguredDriveIsKeptForAMissingFolder) {
    TEST_DRIVES(m_drives, kMachine);
    TEST_GRANTS_SEEN(m_drives);
    // The skip message is the constant's own text; a non-empty one means the drives do not live in
    // the prefix, so counting folders below it would not hold.
    if (*Halden::Qm::Testing::kDrivesOutsideThePrefix != '\0') {
        GTEST_SKIP() << Halden::Qm::Testing::kDrivesOutsideThePrefix;
    }
    // The drive does not qualify and the folder is missing: nothing is made, nothing moves.
    FolderPath kept{String(u"F:\\Lumen\\Rec")};
    // With the third argument true, a missing folder on a drive that does not qualify throws and
    // is left as it was.
    EXPECT_THROW(Standard::prepareConfiguredFolder(kept, true, true), IOException);
    EXPECT_EQ(kept.m_path, String(u"F:\\Lumen\\Rec"));
    // kMachine pins seven drives, so seven entries means nothing but their roots exists.
    EXPECT_TRUE(FoldersOnDisks().size() == 7) << "only the seven drive roots";

    FolderPath own{String(u"D:\\Lumen\\Rec")};
    EXPECT_TRUE(Standard::prepareConfiguredFolder(own, true, true));
    EXPECT_EQ(own.m_path, String(u"D:\\Lumen\\Rec"));
    EXPECT_TRUE(fs::is_directory(Disk('d') / "Lumen" / "Rec"));

    // An existing folder is still moved off a drive that does not qualify.
    fs::create_directories(Disk('f') / "Lumen" / "Old");
    FolderPath existing{String(u"F:\\Lumen\\Old")};
    EXPECT_TRUE(Standard::prepareConfiguredFolder(existing, true, true));
    EXPECT_EQ(existing.m_path, String(u"E:\\Lumen\\Old"));

    // Without the rule the missing folder moves.
    FolderPath moved{String(u"F:\\Lumen\\Rec")};
    // With the third argument false, the same missing folder is moved to E:, as prepareFolder
    // would move it.
    EXPECT_TRUE(Standard::prepareConfiguredFolder(moved, true, false));
    EXPECT_EQ(moved.m_path, String(u"E:\\Lumen\\Rec"));
}

TEST_F(FolderPreparationTest, NoQualifyingDriveFailsAndCreatesNothing) {
    // C: pinned absent, D: and F: on USB, G: removable.
    TEST_DRIVES(m_drives, {{'c', "absent", "sata", "NTFS"},
                           {'d', "fixed", "usb", "NTFS"},
                           {'f', "fixed", "usb", "FAT32"},
                           {'g', "removable", "usb", "NTFS"}});
    const auto before = FoldersOnDisks();
    FolderPath toNtfs{String(u"G:\\Lumen\\Rec")};
    try {
        // C: is absent, D: and F: are on USB and G: is removable, so no internal fixed drive
        // exists for either call.
        Standard::prepareFolder(toNtfs, false);
        ADD_FAILURE() << "prepared without a drive";
    } catch (const IOException& failure) {
        // An empty message marks the preparation's own failure, not one passed on from the host.
        EXPECT_EQ(failure.GetMessageW(), String(u"")); // the preparation's own failure
    }
    FolderPath toInternal{String(u"G:\\Lumen\\Data")};
    fs::create_directories(Disk('g') / "Lumen" / "Data");
    EXPECT_THROW(Standard::prepareInternalFolder(toInternal), IOException);
    const auto after = FoldersOnDisks();
    // The test's create_directories made G:\Lumen and G:\Lumen\Data, two entries; nothing else may
    // appear.
    EXPECT_EQ(after.size(), before.size() + 2); // only the test's own G:\Lumen\Data
}

TEST_F(FolderPreparationTest, EnsureInternalFolderKeepsAUsableValueAsGiven) {
    TEST_DRIVES(m_drives, kMachine);
    TEST_GRANTS_SEEN(m_drives);
    Standard::IStandardUtility* utility = Standard::CreateStandardUtility();
    ASSERT_NE(utility, nullptr);
    // Missing: made on its drive and returned trimmed.
    EXPECT_EQ(utility->EnsureInternalFolder(String(u"  C:\\Lumen\\Data \t")), String(u"C:\\Lumen\\Data"));
    EXPECT_TRUE(fs::is_directory(Disk('c') / "Lumen" / "Data"));
    // Usable: the argument itself, blanks included.
    EXPECT_EQ(utility->EnsureInternalFolder(String(u"  C:\\Lumen\\Data \t")),
              String(u"  C:\\Lumen\\Data \t"));
    // FAT32 internal: not usable, but kept on its drive.
    EXPECT_EQ(utility->EnsureInternalFolder(String(u" F:\\Lumen\\Data")), String(u"F:\\Lumen\\Data"));
    // External: moved to the first internal fixed drive.
    EXPECT_EQ(utility->EnsureInternalFolder(String(u"D:\\Lumen\\Data2")), String(u"C:\\Lumen\\Data2"));
    Standard::DestroyStandardUtility(utility);
}

TEST_F(FolderPreparationTest, BadFolderValuesGetAnErrorAndNothingOutsideTheDrives) {
    TEST_DRIVES(m_drives, kMachine);
    if (*Halden::Qm::Testing::kDrivesOutsideThePrefix != '\0') {
        GTEST_SKIP() << Halden::Qm::Testing::kDrivesOutsideThePrefix;
    }
    const fs::path outside = m_prefix.Path() / "outside";
    fs::create_directories(outside);
    // "C:\" plus fifty "Lumen\" parts makes a value of 3 + 50 × 6 = 303 characters.
    std::u16string longValue = u"C:\\";
    for (int i = 0; i < 50; ++i) {
        longValue += u"Lumen\\";
    }
    // "C:" plus forty "\.." parts makes 122 characters that climb far above the drive's root.
    std::u16string dotDots = u"C:";
    for (int i = 0; i < 40; ++i) {
        dotDots += u"\\..";
    }
    // The list includes host paths under the prefix's outside folder and its parent, which must
    // not be created.
    const std::vector<std::u16string> values{
        u"",
        u"   ",
        u"Lumen\\Rec",
        u"\\Lumen\\Rec",
        u"C:Lumen",
        u"\\\\server\\share\\Rec",
        u"\\\\.\\C:\\Rec",
        u"\\\\?\\C:\\Rec",
        u"C:\\Rec\\CON",
        longValue,
        String::FromUtf8(outside.string() + "/Rec").Str(),
        String::FromUtf8((outside / "..").string() + "/Rec").Str(),
        u"C:\\a|b",
    };
    for (const auto& value : values) {
        SCOPED_TRACE(String(value).ToUtf8());
        // Procedures 0 to 2 must throw IOException. Procedure 3 checks that the value is not
        // usable and throws one itself, so every procedure ends in the same catch, and getting
        // past the switch is a failure.
        for (int procedure = 0; procedure < 4; ++procedure) {
            FolderPath folder{String(value)};
            try {
                switch (procedure) {
                case 0:
                    Standard::prepareFolder(folder, true);
                    break;
                case 1:
                    Standard::prepareConfiguredFolder(folder, true, true);
                    break;
                case 2:
                    Standard::prepareInternalFolder(folder);
                    break;
                default:
                    EXPECT_FALSE(Standard::isUsableFolder(folder, true));
                    throw IOException();
                }
                ADD_FAILURE() << "prepared " << folder.m_path.ToUtf8();
            } catch (const IOException&) {
            }
        }
    }
    // None of the values created anything outside the drives, neither in the outside folder nor at
    // Rec directly in the prefix.
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_FALSE(fs::exists(m_prefix.Path() / "Rec"));

    // Full of "..": never above the drive's root, so made inside it.
    FolderPath climbing{String(dotDots + u"\\Rec")};
    EXPECT_TRUE(Standard::prepareFolder(climbing, true));
    // The ".." parts stop at the drive's root, so Rec is made directly under the test's C:
    // directory.
    EXPECT_TRUE(fs::is_directory(Disk('c') / "Rec"));
}

TEST_F(FolderPreparationTest, AVanishedDriveIsLeftForAnotherAndAFileIsNoFolder) {
    TEST_DRIVES(m_drives, kMachine);
    fs::remove_all(Disk('e')); // the last internal NTFS drive vanished
    FolderPath moved{String(u"F:\\Lumen\\Rec")};
    // E: is gone, so the folder moves to C:, the remaining internal NTFS drive.
    EXPECT_TRUE(Standard::prepareFolder(moved, true));
    EXPECT_EQ(moved.m_path, String(u"C:\\Lumen\\Rec"));

    // C:\Lumen already exists from the preparation above; ofstream creates no directories, so this
    // order is needed.
    std::ofstream(Disk('c') / "Lumen" / "File").put('x');
    FolderPath file{String(u"C:\\Lumen\\File")};
    // A regular file at the path is no folder; the preparation throws and leaves the file in
    // place.
    EXPECT_THROW(Standard::prepareFolder(file, true), IOException);
    EXPECT_TRUE(fs::is_regular_file(Disk('c') / "Lumen" / "File"));
}

// Access lists that can be read and never written.
class GrantRefused final : public Host::SecurityService {
public:
    // Name lookups and access-list reads go to the wrapped service; only grants are refused.
    explicit GrantRefused(Host::SecurityService& target) : m_target(target) {}
    std::optional<std::string> WellKnownAccountName(std::uint32_t sidType) override {
        return m_target.WellKnownAccountName(sidType);
    }
    std::vector<Host::AccessEntry> ReadAccessList(const fs::path& path) override {
        return m_target.ReadAccessList(path);
    }
    void GrantFullControl(const fs::path& path, std::string_view) override {
        throw Host::HostError(Host::HostErrorKind::AccessDenied, "refused: " + path.string());
    }

private:
    // Held by reference, so the wrapped service must outlive this object.
    Host::SecurityService& m_target;
};

class NoGrants final : public Host::EnvironmentWrapper {
public:
    // The service being wrapped is taken from target before this environment is installed, so
    // reads still reach the real access lists.
    explicit NoGrants(Host::Environment& target)
        : EnvironmentWrapper(target), m_security(target.Security()) {}
    Host::SecurityService& Security() override { return m_security; }

private:
    GrantRefused m_security;
};

TEST_F(FolderPreparationTest, ARefusedGrantFailsThePreparation) {
    TEST_DRIVES(m_drives, {{'c', "fixed", "sata", "NTFS"}});
    TEST_GRANTS_SEEN(m_drives);
    FolderPath granted{String(u"C:\\Granted")};
    // The folder is prepared and granted with the real service before grants are refused.
    ASSERT_TRUE(Standard::prepareFolder(granted, true));
    fs::create_directories(Disk('c') / "Plain");

    NoGrants environment(Host::Environment::Current());
    const Host::ScopedEnvironment installed(environment);
    FolderPath again{String(u"C:\\Granted")};
    // No grant is needed when Users already have full control, so the refusal is never hit.
    EXPECT_TRUE(Standard::prepareFolder(again, true)) << "the grant is there already";
    // The existing but ungranted Plain and the missing New both need a grant, so both must fail
    // with the preparation's own IOException.
    for (const char16_t* value : {u"C:\\Plain", u"C:\\New"}) {
        FolderPath folder{String(value)};
        try {
            Standard::prepareFolder(folder, true);
            ADD_FAILURE() << "prepared without the grant";
        } catch (const IOException& failure) {
            EXPECT_EQ(failure.GetMessageW(), String(u""));
            EXPECT_EQ(failure.GetThrowLine(), 0); // raised without a trap
        }
    }
}

} // namespace
