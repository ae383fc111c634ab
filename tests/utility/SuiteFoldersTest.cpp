/*
 * Tests the folder operations of the standard utility against test drives and the machine
 * registry. These cover the suite's folder values under the system key, the first-boot assignment
 * of drive letters, the creating getters, the paired recording folders, the protected content
 * stores and the common application-data folder. The fixture keeps drive grants, makes one utility
 * per test, and offers helpers that read and write registry values directly. Each test lays out
 * drives with TEST_DRIVES, seeds folder values, calls the utility, then checks the returned path,
 * the value written back and the directories left on the disks. Exceptions are captured into
 * Thrown so their class, message, code, context and trap flag can be compared, and the slot tables
 * run one scenario against every getter of a kind.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "Standard/IStandardUtility.h"
#include "System/Exception.h"
#include "System/String.h"
#include "System/Win32/RegistryKey.h"
#include "host/DriveService.h"
#include "host/Environment.h"
#include "host/HostError.h"
#include "host/RegistryHive.h"
#include "support/TestDrives.h"
#include "support/TestPrefix.h"
#include "utility/FolderAccess.h"
#include "utility/FolderPreparation.h"

namespace {

namespace fs = std::filesystem;
namespace Host = Halden::Qm::System::Host;
namespace Standard = Halden::Qm::Standard;
namespace IO = Halden::Qm::System::IO;
using Halden::Qm::System::Exception;
using Halden::Qm::System::String;
using Halden::Qm::System::Win32::HKEY_LOCAL_MACHINE;
using Halden::Qm::System::Win32::RegistryKey;
using Standard::IStandardUtility;

// One gibibyte, used for free-space amounts in drive layouts.
constexpr std::int64_t kGiB = 1024LL * 1024 * 1024;
const String kSystemKey(u"Software\\Halden Corporation\\Lumen Entertainment\\1.0\\System");
// Key of the protected-content component; slot 0 of GetPvrStoreFolder reads its Repository value
// and slot 1 its SecurityInfoStore value.
const String kPvrKey(u"SOFTWARE\\Halden Corporation\\SealmarkVideo\\PVR");

// Every folder value that Reset deletes and the first boot rewrites. Order matters: in
// AMissingValueStopsTheFirstBootUntilItIsThere, the values before ContentsFolder are rewritten and
// those after it wait.
const std::vector<const char16_t*> kFolderValues{
    u"RecordingFolder", u"ThumbnailFolder",      u"TemporaryFolder", u"SampleFolder",
    u"ContentsFolder",  u"SRTKRepositoryFolder", u"SRTKSISFolder",   u"TemporaryRecordingFolder"};

using Drive = Halden::Qm::Testing::TestDrive;

// C: and E: internal fixed NTFS, D: a USB hard disk with NTFS, F: an internal FAT32 disk.
const std::vector<Drive> kMachine{
    {'c', "fixed", "sata", "NTFS"},
    {'d', "fixed", "usb", "NTFS"},
    {'e', "fixed", "nvme", "NTFS"},
    {'f', "fixed", "sata", "FAT32"},
};
// Only C:, internal fixed NTFS, for the tests that need no other drive: the
// one machine a Windows test can have with an internal drive (the system's).
const std::vector<Drive> kSystemDrive{{'c', "fixed", "sata", "NTFS"}};

// The test's drives (support/TestDrives.h: pinned in machine.toml on Linux,
// each a directory of the prefix, <prefix>/disks/<letter>); registry values
// written straight to the machine hive (the tests run elevated).
class SuiteFoldersTest : public Halden::Qm::Testing::PrefixTest {
protected:
    void SetUp() override {
        m_drives.KeepGrants();
        m_utility = Standard::CreateStandardUtility();
    }
    void TearDown() override { Standard::DestroyStandardUtility(m_utility); }

    // Host directory that stands for a drive letter, so tests can check what the utility made on
    // disk.
    fs::path Disk(char letter) const { return m_drives.Root(letter); }

    // Each helper opens its own registry key for a single read or write, so no key stays open
    // between a test's steps and the utility's calls.
    static void Set(const String& key, const char16_t* name, const String& value) {
        RegistryKey(HKEY_LOCAL_MACHINE, key, true).SetValue(String(name), value);
    }
    static void SetFirstBoot(std::uint32_t value) {
        RegistryKey(HKEY_LOCAL_MACHINE, kSystemKey, true).SetValue(String(u"FirstBoot"), value);
    }
    static void SetNumber(const char16_t* name, std::uint32_t value) {
        RegistryKey(HKEY_LOCAL_MACHINE, kSystemKey, true).SetValue(String(name), value);
    }
    // Returns nothing when the value cannot be read, so a test can tell a missing value from an
    // empty one (EmptyFirstBootValuesStayEmpty expects "").
    static std::optional<std::u16string> Get(const String& key, const char16_t* name) {
        String value;
        if (!RegistryKey(HKEY_LOCAL_MACHINE, key, false).GetValue(String(name), value)) {
            return std::nullopt;
        }
        return std::u16string(value.View());
    }
    // Deletes through the host environment's machine hive instead of through RegistryKey.
    static void Delete(const String& key, const char16_t* name) {
        Host::Environment::Current().OpenHive(Host::HiveName::Machine, true)->DeleteValue(key.View(), name);
    }
    // No folder values, no first boot, no tuner settings.
    static void Reset() {
        for (const char16_t* name : kFolderValues) {
            Delete(kSystemKey, name);
        }
        Delete(kSystemKey, u"FirstBoot");
        Delete(kSystemKey, u"TunerSettingsFinished");
    }
    // Reads FirstBoot as a number; nothing means absent or not readable as a number, which is how
    // the first-boot tests tell a finished assignment (1) from one that has not happened.
    static std::optional<std::uint32_t> FirstBoot() {
        std::uint32_t value = 0;
        if (!RegistryKey(HKEY_LOCAL_MACHINE, kSystemKey, false).GetValue(String(u"FirstBoot"), value)) {
            return std::nullopt;
        }
        return value;
    }

    // Every folder value as "<letter>:\<kind name>", first boot done.
    void SeedFolders(char16_t letter, bool firstBootDone = true) {
        for (const char16_t* name : kFolderValues) {
            // For letter C and ThumbnailFolder the value is "C:\ThumbnailFolder"; the first-boot
            // tests expect only the letter to change in this form.
            Set(kSystemKey, name, String(std::u16string{letter, u':', u'\\'} + name));
        }
        // Leaving FirstBoot unset makes the next folder read run the first-boot assignment.
        if (firstBootDone) {
            SetFirstBoot(1);
        }
    }

    // Every directory below the disks, relative to them.
    std::vector<std::string> FoldersOnDisks() const {
        std::vector<std::string> folders;
        // Walks <prefix>/disks so a test can check exactly what was made; the list is sorted
        // because directory order is not fixed.
        for (const auto& entry : fs::recursive_directory_iterator(m_prefix.Path() / "disks")) {
            if (entry.is_directory()) {
                folders.push_back(fs::relative(entry.path(), m_prefix.Path() / "disks").string());
            }
        }
        std::sort(folders.begin(), folders.end());
        return folders;
    }

    // Built from the base fixture's prefix, which as a base-class member is constructed before
    // this member.
    Halden::Qm::Testing::TestDrives m_drives{m_prefix};
    IStandardUtility* m_utility = nullptr;
};

// The exception an operation throws: its class, message, code, context, and
// whether a trap gave it a throw position.
struct Thrown {
    // Points at the dynamic type caught, so a derived exception such as FileNotFoundException is
    // told apart from IOException.
    const std::type_info* type = nullptr;
    std::u16string message;
    int code = -1;
    int context = -1;
    bool trapped = false;
};

// Runs call and captures any Exception it throws, while other exception types escape to the test;
// nothing returned means the call finished.
std::optional<Thrown> ThrownBy(const std::function<void()>& call) {
    try {
        call();
    } catch (const Exception& error) {
        // trapped is true when the throw info holds any text.
        return Thrown{&typeid(error), std::u16string(error.GetMessageW().View()), error.GetCode(),
                      error.GetContext(), error.GetThrowInfo().GetLength() > 0};
    }
    return std::nullopt;
}

// Checks a throw of exactly type with message; code and context must be zero in every use here,
// and trapped defaults to true.
void ExpectThrown(const std::function<void()>& call, const std::type_info& type,
                  const std::u16string& message, bool trapped = true) {
    const auto thrown = ThrownBy(call);
    // ASSERT returns only from ExpectThrown, so the calling test goes on after a missing
    // exception.
    ASSERT_TRUE(thrown.has_value()) << "no exception";
    EXPECT_EQ(*thrown->type, type) << thrown->type->name();
    // Messages are compared as UTF-8 so a failure prints them readably.
    EXPECT_EQ(String(thrown->message).ToUtf8(), String(message).ToUtf8());
    EXPECT_EQ(thrown->code, 0);
    EXPECT_EQ(thrown->context, 0);
    EXPECT_EQ(thrown->trapped, trapped);
}

using Call = std::function<void(IStandardUtility&)>;
// A getter paired with a name for SCOPED_TRACE, so a loop reports which call failed.
struct Slot {
    const char* name;
    Call call;
};

// Getters that only read; the true second argument makes the PVR store read the suite's own folder
// value, as ProtectedContentStores shows.
const std::vector<Slot> kStrictSlots{
    {"GetRecordingFolder", [](IStandardUtility& u) { u.GetRecordingFolder(); }},
    {"GetThumbnailFolder", [](IStandardUtility& u) { u.GetThumbnailFolder(); }},
    {"GetTemporaryFolder", [](IStandardUtility& u) { u.GetTemporaryFolder(); }},
    {"GetSampleFolder", [](IStandardUtility& u) { u.GetSampleFolder(); }},
    {"GetContentsFolder", [](IStandardUtility& u) { u.GetContentsFolder(); }},
    {"GetTemporaryRecordingFolder", [](IStandardUtility& u) { u.GetTemporaryRecordingFolder(); }},
    {"GetPvrStoreFolder(0, suite)", [](IStandardUtility& u) { u.GetPvrStoreFolder(0, true); }},
    {"GetPvrStoreFolder(1, suite)", [](IStandardUtility& u) { u.GetPvrStoreFolder(1, true); }},
};
// Creating getters that prepare the recording folder and its temporary partner together; on
// registry failures they pass the reading message through, not the creation one.
const std::vector<Slot> kPairedSlots{
    {"GetOrCreateRecordingFolder", [](IStandardUtility& u) { u.GetOrCreateRecordingFolder(); }},
    {"GetOrCreateTemporaryRecordingFolder",
     [](IStandardUtility& u) { u.GetOrCreateTemporaryRecordingFolder(); }},
};
// The other creating getters; EveryMessageOfTheFolderOperations expects each of their registry
// failures to surface as the folder-creation message.
const std::vector<Slot> kCreatingSlots{
    {"GetOrCreateThumbnailFolder", [](IStandardUtility& u) { u.GetOrCreateThumbnailFolder(); }},
    {"GetOrCreateTemporaryFolder", [](IStandardUtility& u) { u.GetOrCreateTemporaryFolder(); }},
    {"GetOrCreateSampleFolder", [](IStandardUtility& u) { u.GetOrCreateSampleFolder(); }},
    {"GetOrCreateContentsFolder", [](IStandardUtility& u) { u.GetOrCreateContentsFolder(); }},
    {"GetOrCreatePvrStoreFolder(0)", [](IStandardUtility& u) { u.GetOrCreatePvrStoreFolder(0); }},
    {"GetOrCreatePvrStoreFolder(1)", [](IStandardUtility& u) { u.GetOrCreatePvrStoreFolder(1); }},
};

TEST_F(SuiteFoldersTest, FirstBootChoosesTheDriveByFreeSpace) {
    struct Case {
        const char* name;
        std::optional<std::int64_t> freeOnC; // nothing: C: cannot be asked (absent)
        std::optional<std::int64_t> freeOnD; // nothing: no D:
        char16_t chosen;
    };
    // Read together, C wins only when its free space minus a 3 GiB reserve exceeds D's: 10−3=7 > 5
    // picks C, 8−3=5 ties with 5 and goes to D, and 7−3=4 < 5 goes to D. A missing D counts as 0,
    // so C needs more than its reserve, and D is named even when neither drive exists.
    const std::vector<Case> cases{
        {"10 GiB against 5 GiB", 10 * kGiB, 5 * kGiB, u'C'},
        {"7 GiB against 5 GiB", 7 * kGiB, 5 * kGiB, u'D'},
        {"8 GiB against 5 GiB: a tie goes to D", 8 * kGiB, 5 * kGiB, u'D'},
        {"one byte more on C", 8 * kGiB + 1, 5 * kGiB, u'C'},
        {"no D, C with one byte over its reserve", 3 * kGiB + 1, std::nullopt, u'C'},
        {"no D, C with exactly its reserve", 3 * kGiB, std::nullopt, u'D'},
        {"no D, C nearly empty", 0, std::nullopt, u'D'},
        {"no C: nothing is taken off", std::nullopt, 1, u'D'},
        {"neither drive", std::nullopt, std::nullopt, u'D'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // E: is always present with room, and the folders are seeded on E:, so any letter that
        // changes comes from the choice alone.
        std::vector<Drive> drives{{'e', "fixed", "sata", "NTFS", 100 * kGiB}};
        // An absent C: stays in the layout as a letter whose free space cannot be asked.
        drives.push_back(c.freeOnC ? Drive{'c', "fixed", "sata", "NTFS", c.freeOnC}
                                   : Drive{'c', "absent", "sata", "NTFS"});
        if (c.freeOnD) {
            drives.push_back({'d', "fixed", "sata", "NTFS", c.freeOnD});
        }
        TEST_DRIVES(m_drives, drives);
        // A string FirstBoot is no number, so the assignment runs just as it does when the value
        // is missing.
        RegistryKey(HKEY_LOCAL_MACHINE, kSystemKey, true)
            .SetValue(String(u"FirstBoot"), String(u"not a number"));
        SeedFolders(u'E', false);
        // The folders do not exist; the read assigns the drives all the same.
        ExpectThrown([&] { m_utility->GetContentsFolder(); }, typeid(IO::FileNotFoundException),
                     u"フォルダが存在しません");
        for (const char16_t* name : kFolderValues) {
            // SampleFolder keeps its E: while every other folder value takes the chosen letter.
            const char16_t expected = std::u16string_view(name) == u"SampleFolder" ? u'E' : c.chosen;
            EXPECT_EQ(Get(kSystemKey, name), std::u16string{expected} + u":\\" + name)
                << String(name).ToUtf8();
        }
        // After the assignment, FirstBoot is written as 1.
        EXPECT_EQ(FirstBoot(), 1U);
    }
}

TEST_F(SuiteFoldersTest, AFirstBootValueOfAnyNumberSuppressesTheAssignment) {
    TEST_DRIVES(m_drives, {{'c', "fixed", "sata", "NTFS", 100 * kGiB}, {'d', "fixed", "sata", "NTFS", 0}});
    // Any numeric FirstBoot, even 0, counts as done: the seeded E: values and the number itself
    // stay as they were.
    for (const std::uint32_t firstBoot : {0U, 1U, 7U}) {
        SeedFolders(u'E', false);
        SetFirstBoot(firstBoot);
        EXPECT_THROW(m_utility->GetRecordingFolder(), IO::FileNotFoundException);
        EXPECT_EQ(Get(kSystemKey, u"RecordingFolder"), u"E:\\RecordingFolder");
        EXPECT_EQ(FirstBoot(), firstBoot);
    }
}

TEST_F(SuiteFoldersTest, AMissingValueStopsTheFirstBootUntilItIsThere) {
    TEST_DRIVES(m_drives, {{'c', "fixed", "sata", "NTFS", 100 * kGiB}});
    SeedFolders(u'E', false);
    Delete(kSystemKey, u"ContentsFolder");
    // The missing value stops the run with an IOException and leaves FirstBoot unset.
    ExpectThrown([&] { m_utility->GetRecordingFolder(); }, typeid(IO::IOException), u"Valueが存在しません。");
    // Values before the missing one keep their new letter, the rest wait.
    EXPECT_EQ(Get(kSystemKey, u"TemporaryFolder"), u"C:\\TemporaryFolder");
    EXPECT_EQ(Get(kSystemKey, u"SRTKSISFolder"), u"E:\\SRTKSISFolder");
    EXPECT_EQ(FirstBoot(), std::nullopt);

    // Once the value is back, the next read finishes the assignment and replaces only the drive
    // letter: E:\Contents becomes C:\Contents, and FirstBoot becomes 1.
    Set(kSystemKey, u"ContentsFolder", String(u"E:\\Contents"));
    EXPECT_THROW(m_utility->GetRecordingFolder(), IO::FileNotFoundException);
    EXPECT_EQ(Get(kSystemKey, u"ContentsFolder"), u"C:\\Contents");
    EXPECT_EQ(Get(kSystemKey, u"SRTKSISFolder"), u"C:\\SRTKSISFolder");
    EXPECT_EQ(FirstBoot(), 1U);
}

TEST_F(SuiteFoldersTest, EmptyFirstBootValuesStayEmpty) {
    TEST_DRIVES(m_drives, {{'c', "fixed", "sata", "NTFS", 100 * kGiB}});
    SeedFolders(u'E', false);
    // An empty value has no letter to replace, so the assignment leaves it empty while still
    // rewriting the others.
    Set(kSystemKey, u"ThumbnailFolder", String());
    EXPECT_THROW(m_utility->GetThumbnailFolder(), IO::FileNotFoundException);
    EXPECT_EQ(Get(kSystemKey, u"ThumbnailFolder"), u"");
    EXPECT_EQ(Get(kSystemKey, u"RecordingFolder"), u"C:\\RecordingFolder");
}

TEST_F(SuiteFoldersTest, GetOrCreatePreparesWritesBackAndThenTheGetterAnswers) {
    TEST_DRIVES(m_drives, kSystemDrive);
    TEST_GRANTS_SEEN(m_drives);
    SeedFolders(u'C');
    struct Case {
        const char* name;
        std::function<String(IStandardUtility&)> create;
        std::function<String(IStandardUtility&)> get;
        const char16_t* value;
    };
    const std::vector<Case> cases{
        {"thumbnail", [](auto& u) { return u.GetOrCreateThumbnailFolder(); },
         [](auto& u) { return u.GetThumbnailFolder(); }, u"ThumbnailFolder"},
        {"temporary", [](auto& u) { return u.GetOrCreateTemporaryFolder(); },
         [](auto& u) { return u.GetTemporaryFolder(); }, u"TemporaryFolder"},
        {"sample", [](auto& u) { return u.GetOrCreateSampleFolder(); },
         [](auto& u) { return u.GetSampleFolder(); }, u"SampleFolder"},
        {"contents", [](auto& u) { return u.GetOrCreateContentsFolder(); },
         [](auto& u) { return u.GetContentsFolder(); }, u"ContentsFolder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Before creation the getter throws because the folder is missing; the creator then makes
        // it on C:, grants users full control and returns the stored path.
        EXPECT_THROW(c.get(*m_utility), IO::FileNotFoundException);
        const std::u16string expected = std::u16string(u"C:\\") + c.value;
        EXPECT_EQ(c.create(*m_utility).View(), expected);
        EXPECT_TRUE(fs::is_directory(Disk('c') / String(c.value).ToUtf8()));
        EXPECT_TRUE(Standard::usersHaveFullControl(String(expected)));
        EXPECT_EQ(c.get(*m_utility).View(), expected);
        // A second creation, with the folder present, must return the same path without failing.
        EXPECT_EQ(c.create(*m_utility).View(), expected);
    }
}

TEST_F(SuiteFoldersTest, BlanksAroundAValueAreKeptByTheGetterAndTrimmedByTheCreator) {
    TEST_DRIVES(m_drives, kSystemDrive);
    TEST_GRANTS_SEEN(m_drives);
    SeedFolders(u'C');
    Set(kSystemKey, u"ThumbnailFolder", String(u"  C:\\Thumbs\t "));
    // The creator trims the spaces and tab, makes the folder, and writes the trimmed path back.
    EXPECT_EQ(m_utility->GetOrCreateThumbnailFolder(), String(u"C:\\Thumbs"));
    EXPECT_EQ(Get(kSystemKey, u"ThumbnailFolder"), u"C:\\Thumbs");
    Set(kSystemKey, u"ThumbnailFolder", String(u" C:\\Thumbs "));
    // Once C:\Thumbs exists, both the getter and the creator return the stored value as it is,
    // blanks included.
    EXPECT_EQ(m_utility->GetThumbnailFolder(), String(u" C:\\Thumbs "));
    EXPECT_EQ(m_utility->GetOrCreateThumbnailFolder(), String(u" C:\\Thumbs "));
}

TEST_F(SuiteFoldersTest, FoldersOnDrivesThatDoNotQualifyMoveToTheLastInternalNtfsDrive) {
    TEST_DRIVES(m_drives, kMachine);
    TEST_GRANTS_SEEN(m_drives);
    // kDrivesOutsideThePrefix holds a reason when the drives cannot be laid out inside the prefix;
    // an empty text means this layout can run.
    if (*Halden::Qm::Testing::kDrivesOutsideThePrefix != '\0') {
        GTEST_SKIP() << Halden::Qm::Testing::kDrivesOutsideThePrefix;
    }
    SeedFolders(u'C');
    Set(kSystemKey, u"ThumbnailFolder", String(u"F:\\Media\\Thumbs"));  // FAT32
    Set(kSystemKey, u"TemporaryFolder", String(u"D:\\Media\\Temp"));    // USB NTFS: any fixed drive will do
    Set(kSystemKey, u"ContentsFolder", String(u"D:\\Media\\Contents")); // USB: not internal
    fs::create_directories(Disk('f') / "Media" / "Thumbs");
    // F: is FAT32 and does not qualify, so the thumbnail folder moves to E:, the last internal
    // NTFS drive, keeping its path; the folder already on F: is left in place.
    EXPECT_EQ(m_utility->GetOrCreateThumbnailFolder(), String(u"E:\\Media\\Thumbs"));
    // The temporary folder may stay on D:, the USB NTFS drive.
    EXPECT_EQ(m_utility->GetOrCreateTemporaryFolder(), String(u"D:\\Media\\Temp"));
    EXPECT_EQ(m_utility->GetOrCreateContentsFolder(), String(u"E:\\Media\\Contents"));
    EXPECT_EQ(Get(kSystemKey, u"ThumbnailFolder"), u"E:\\Media\\Thumbs");
    EXPECT_EQ(Get(kSystemKey, u"ContentsFolder"), u"E:\\Media\\Contents");
    // Only the moved folders and D:\Media\Temp are new; the C: values were never asked for, so
    // nothing is made there.
    EXPECT_EQ(FoldersOnDisks(), (std::vector<std::string>{"c", "d", "d/Media", "d/Media/Temp", "e", "e/Media",
                                                          "e/Media/Contents", "e/Media/Thumbs", "f",
                                                          "f/Media", "f/Media/Thumbs"}));
}

TEST_F(SuiteFoldersTest, TheRecordingFoldersArePreparedInPairs) {
    TEST_DRIVES(m_drives, kMachine);
    TEST_GRANTS_SEEN(m_drives);
    SeedFolders(u'C');
    // With the partner's value gone, preparing the recording folder must derive it.
    Delete(kSystemKey, u"TemporaryRecordingFolder");
    Set(kSystemKey, u"RecordingFolder", String(u" F:\\TV\\Recordings "));
    // The padded F: value is trimmed and moved to E:, and its partner is made as the Temp
    // subfolder and written back.
    EXPECT_EQ(m_utility->GetOrCreateRecordingFolder(), String(u"E:\\TV\\Recordings"));
    EXPECT_EQ(Get(kSystemKey, u"RecordingFolder"), u"E:\\TV\\Recordings");
    EXPECT_EQ(Get(kSystemKey, u"TemporaryRecordingFolder"), u"E:\\TV\\Recordings\\Temp");
    EXPECT_TRUE(fs::is_directory(Disk('e') / "TV" / "Recordings" / "Temp"));
    EXPECT_EQ(m_utility->GetTemporaryRecordingFolder(), String(u"E:\\TV\\Recordings\\Temp"));

    // The other way: the recording folder is the temporary one's parent.
    Delete(kSystemKey, u"RecordingFolder");
    // In the reverse direction the recording folder becomes the parent of the temporary one, with
    // a trailing backslash: D:\Rec\Work gives D:\Rec\, and the pair stays on D:.
    Set(kSystemKey, u"TemporaryRecordingFolder", String(u"D:\\Rec\\Work"));
    EXPECT_EQ(m_utility->GetOrCreateTemporaryRecordingFolder(), String(u"D:\\Rec\\Work"));
    EXPECT_EQ(Get(kSystemKey, u"RecordingFolder"), u"D:\\Rec\\");
    EXPECT_EQ(m_utility->GetRecordingFolder(), String(u"D:\\Rec\\"));
}

TEST_F(SuiteFoldersTest, FinishedTunerSettingsKeepAMissingRecordingFolderOnItsDrive) {
    TEST_DRIVES(m_drives, kMachine);
    TEST_GRANTS_SEEN(m_drives);
    if (*Halden::Qm::Testing::kDrivesOutsideThePrefix != '\0') {
        GTEST_SKIP() << Halden::Qm::Testing::kDrivesOutsideThePrefix;
    }
    SeedFolders(u'C');
    Set(kSystemKey, u"RecordingFolder", String(u"F:\\Recordings"));
    Set(kSystemKey, u"TemporaryRecordingFolder", String(u"F:\\Recordings\\Temp"));
    // With TunerSettingsFinished at 1, a missing recording folder is neither created nor moved:
    // the call throws a bare IOException with no trap position and changes no disk or value.
    SetNumber(u"TunerSettingsFinished", 1);
    ExpectThrown([&] { m_utility->GetOrCreateRecordingFolder(); }, typeid(IO::IOException), u"", false);
    EXPECT_EQ(FoldersOnDisks(), (std::vector<std::string>{"c", "d", "e", "f"}));
    EXPECT_EQ(Get(kSystemKey, u"RecordingFolder"), u"F:\\Recordings");

    // An existing folder moves all the same; its missing partner stays where
    // it is not made.
    fs::create_directories(Disk('f') / "Recordings");
    ExpectThrown([&] { m_utility->GetOrCreateRecordingFolder(); }, typeid(IO::IOException), u"", false);
    // The existing F: folder is moved, and its value now names E:.
    EXPECT_EQ(Get(kSystemKey, u"RecordingFolder"), u"E:\\Recordings");
    EXPECT_TRUE(fs::is_directory(Disk('e') / "Recordings"));
    EXPECT_EQ(Get(kSystemKey, u"TemporaryRecordingFolder"), u"F:\\Recordings\\Temp");
    EXPECT_FALSE(fs::exists(Disk('e') / "Recordings" / "Temp"));
    EXPECT_FALSE(fs::exists(Disk('f') / "Recordings" / "Temp"));

    // With the setting cleared, the missing partner is created beside the moved recording folder
    // on E:.
    SetNumber(u"TunerSettingsFinished", 0);
    EXPECT_EQ(m_utility->GetOrCreateTemporaryRecordingFolder(), String(u"E:\\Recordings\\Temp"));
}

TEST_F(SuiteFoldersTest, ProtectedContentStores) {
    TEST_DRIVES(m_drives, kMachine);
    TEST_GRANTS_SEEN(m_drives);
    SeedFolders(u'C');
    // The component's own folders, one of them on the FAT32 disk (its file
    // system is not tested), one on the USB disk. The component's installer
    // opened its store to every user, so the lookup may use it (that a
    // folder users may already write is opened fully on the way is shown on
    // Linux, with real users, in the link escape tests).
    fs::create_directories(Disk('f') / "Store");
    Standard::grantUsersFullControl(String(u"F:\\Store"));
    fs::create_directories(Disk('d') / "Info");
    Set(kPvrKey, u"Repository", String(u" F:\\Store "));
    Set(kPvrKey, u"SecurityInfoStore", String(u"D:\\Info"));
    // The component's value is returned with its blanks, and the folder keeps users' full control.
    EXPECT_EQ(m_utility->GetPvrStoreFolder(0, false), String(u" F:\\Store "));
    EXPECT_TRUE(Standard::usersHaveFullControl(String(u"F:\\Store")));
    // Although D:\Info exists, the read of slot 1 is expected to throw FileNotFoundException.
    ExpectThrown([&] { m_utility->GetPvrStoreFolder(1, false); }, typeid(IO::FileNotFoundException),
                 u"フォルダが存在しません");

    // Where the component's folder serves, the suite's is never looked at.
    EXPECT_EQ(m_utility->GetOrCreatePvrStoreFolder(0), String(u" F:\\Store "));
    EXPECT_FALSE(fs::exists(Disk('c') / "SRTKRepositoryFolder"));
    // Where it does not, the suite's folder is made and registered.
    EXPECT_EQ(m_utility->GetOrCreatePvrStoreFolder(1), String(u"C:\\SRTKSISFolder"));
    EXPECT_EQ(Get(kPvrKey, u"SecurityInfoStore"), u"C:\\SRTKSISFolder");
    EXPECT_EQ(m_utility->GetPvrStoreFolder(1, true), String(u"C:\\SRTKSISFolder"));

    // A value missing from the component's key: a message-less IOException.
    Delete(kPvrKey, u"Repository");
    ExpectThrown([&] { m_utility->GetPvrStoreFolder(0, false); }, typeid(IO::IOException), u"");
    // A file where the folder should be.
    std::ofstream(Disk('c') / "file") << "x";
    Set(kPvrKey, u"Repository", String(u"C:\\file"));
    // A regular file at the path counts as a missing folder.
    EXPECT_THROW(m_utility->GetPvrStoreFolder(0, false), IO::FileNotFoundException);
}

TEST_F(SuiteFoldersTest, TheComponentsStoreIsReadWithoutTheSuiteFolders) {
    TEST_DRIVES(m_drives, kSystemDrive);
    fs::create_directories(Disk('c') / "Store");
    Set(kPvrKey, u"Repository", String(u"C:\\Store"));
    // No folder values at all and no first boot: never asked for.
    EXPECT_EQ(m_utility->GetPvrStoreFolder(0, false), String(u"C:\\Store"));
    // FirstBoot stays absent, showing the component read never started the first-boot assignment.
    EXPECT_EQ(FirstBoot(), std::nullopt);
}

TEST_F(SuiteFoldersTest, TheCommonApplicationDataFolder) {
    TEST_DRIVES(m_drives, kSystemDrive);
    if (fs::exists(Disk('c') / "ProgramData" / "Halden Corporation" / "Lumen Entertainment" / "1.0")) {
        // Only where C: is the machine's own drive, which other tests share.
        GTEST_SKIP()
            << "the common application-data folder is there already: C: is the system's own drive here, "
               "and another test made the folder";
    }
    // The expected path is computed under C:, the drive this layout gives for the ProgramData
    // tree.
    const String path(u"C:\\ProgramData\\Halden Corporation\\Lumen Entertainment\\1.0");
    ExpectThrown([&] { m_utility->GetCommonAppDataFolder(); }, typeid(IO::FileNotFoundException),
                 u"フォルダが存在しません");
    EXPECT_EQ(m_utility->GetOrCreateCommonAppDataFolder(), path);
    EXPECT_TRUE(
        fs::is_directory(Disk('c') / "ProgramData" / "Halden Corporation" / "Lumen Entertainment" / "1.0"));
    EXPECT_EQ(m_utility->GetCommonAppDataFolder(), path);
}

TEST_F(SuiteFoldersTest, TheCommonApplicationDataFolderMovesToTheFirstInternalDrive) {
    TEST_DRIVES(
        m_drives,
        {{'c', "fixed", "usb", "NTFS"}, {'d', "fixed", "sata", "FAT32"}, {'e', "fixed", "sata", "NTFS"}});
    TEST_GRANTS_SEEN(m_drives);
    if (*Halden::Qm::Testing::kDrivesOutsideThePrefix != '\0') {
        GTEST_SKIP() << Halden::Qm::Testing::kDrivesOutsideThePrefix;
    }
    const String path(u"C:\\ProgramData\\Halden Corporation\\Lumen Entertainment\\1.0");
    EXPECT_EQ(m_utility->GetOrCreateCommonAppDataFolder(), path); // as computed
    // The folder is made on D:, the first internal drive, even though D: is FAT32; C: is USB and
    // gets nothing, while the returned path still names C:.
    EXPECT_TRUE(
        fs::is_directory(Disk('d') / "ProgramData" / "Halden Corporation" / "Lumen Entertainment" / "1.0"));
    EXPECT_FALSE(fs::exists(Disk('c') / "ProgramData"));

    // No internal drive at all: the preparation's own exception, copied.
    TEST_DRIVES(m_drives, {{'c', "fixed", "usb", "NTFS"}});
    ExpectThrown([&] { m_utility->GetOrCreateCommonAppDataFolder(); }, typeid(IO::IOException), u"", false);
}

// A drive service whose common application-data folder cannot be had.
class NoCommonAppData final : public Host::EnvironmentWrapper {
public:
    using EnvironmentWrapper::EnvironmentWrapper;
    // Only the drive service is replaced; every other host call goes to the wrapped environment.
    Host::DriveService& Drives() override { return m_drives; }

private:
    // Passes every query to the wrapped drive service except CommonAppDataFolder, which always
    // throws a not-found host error.
    class FailingDrives final : public Host::DriveService {
    public:
        explicit FailingDrives(Host::DriveService& target) : m_target(target) {}
        std::vector<char16_t> LogicalDrives() override { return m_target.LogicalDrives(); }
        Host::DriveType GetDriveType(char16_t letter) override { return m_target.GetDriveType(letter); }
        std::optional<std::u16string> FileSystemName(char16_t letter) override {
            return m_target.FileSystemName(letter);
        }
        std::optional<Host::StorageBus> BusType(char16_t letter) override { return m_target.BusType(letter); }
        std::optional<std::uint64_t> FreeBytes(char16_t letter) override {
            return m_target.FreeBytes(letter);
        }
        std::optional<fs::path> ResolvePath(std::u16string_view path) override {
            return m_target.ResolvePath(path);
        }
        std::u16string CommonAppDataFolder() override {
            throw Host::HostError(Host::HostErrorKind::NotFound, "no common application-data folder");
        }

    private:
        Host::DriveService& m_target;
    };
    FailingDrives m_drives{Target().Drives()};
};

TEST_F(SuiteFoldersTest, NoCommonApplicationDataFolder) {
    // Installed for the scope of the test: the getter is expected to throw FileNotFoundException
    // and the creator IOException, both with the same message.
    NoCommonAppData host(m_prefix.Environment());
    const Host::ScopedEnvironment installed(host);
    ExpectThrown([&] { m_utility->GetCommonAppDataFolder(); }, typeid(IO::FileNotFoundException),
                 u"COMMON_APPDATAが取得できません");
    ExpectThrown([&] { m_utility->GetOrCreateCommonAppDataFolder(); }, typeid(IO::IOException),
                 u"COMMON_APPDATAが取得できません");
}

// A machine hive that this process may read but not open for writing.
class ReadOnlyMachineHive final : public Host::EnvironmentWrapper {
public:
    using EnvironmentWrapper::EnvironmentWrapper;
    // Only a writable open of the machine hive fails; reads and other hives pass through.
    std::shared_ptr<Host::RegistryHive> OpenHive(Host::HiveName hive, bool writable) override {
        if (hive == Host::HiveName::Machine && writable) {
            throw Host::HostError(Host::HostErrorKind::AccessDenied, "machine hive: permission denied");
        }
        return Target().OpenHive(hive, writable);
    }
};

TEST_F(SuiteFoldersTest, EveryMessageOfTheFolderOperations) {
    TEST_DRIVES(m_drives, kSystemDrive);
    struct Scenario {
        const char* name;
        std::function<void()> arrange;
        const std::type_info& strictType;
        std::u16string strictMessage;
    };
    // Each scenario sets up one failure: folders named but absent, a value missing during first
    // boot, or no folder values at all with first boot done.
    const std::vector<Scenario> scenarios{
        {"the folders do not exist", [this] { SeedFolders(u'C'); }, typeid(IO::FileNotFoundException),
         u"フォルダが存在しません"},
        {"a first-boot value is missing",
         [this] {
             SeedFolders(u'C', false);
             Delete(kSystemKey, u"SRTKSISFolder");
         },
         typeid(IO::IOException), u"Valueが存在しません。"},
        {"the folder values are missing", [] { SetFirstBoot(1); }, typeid(IO::IOException),
         u"レジストリが存在しません。"},
    };
    for (const auto& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        // Reset clears the previous scenario's values, so each scenario starts from an empty
        // system key.
        Reset();
        scenario.arrange();
        for (const auto& slot : kStrictSlots) {
            SCOPED_TRACE(slot.name);
            ExpectThrown([&] { slot.call(*m_utility); }, scenario.strictType, scenario.strictMessage);
        }
        // Only registry failures are checked on the creating getters: the paired ones pass the
        // reading message through, and the rest report a folder-creation failure.
        if (scenario.strictType == typeid(IO::IOException)) {
            for (const auto& slot : kPairedSlots) {
                SCOPED_TRACE(slot.name);
                ExpectThrown([&] { slot.call(*m_utility); }, typeid(IO::IOException), scenario.strictMessage);
            }
            for (const auto& slot : kCreatingSlots) {
                SCOPED_TRACE(slot.name);
                ExpectThrown([&] { slot.call(*m_utility); }, typeid(IO::IOException),
                             u"フォルダの作成に失敗しました");
            }
        }
    }

    // The registry cannot be opened as the folder reads open it.
    SeedFolders(u'C');
    // With writable opens of the machine hive refused, the strict and paired getters report
    // registry access, and the other creators report a folder-creation failure.
    ReadOnlyMachineHive host(m_prefix.Environment());
    const Host::ScopedEnvironment installed(host);
    for (const auto& slot : kStrictSlots) {
        SCOPED_TRACE(slot.name);
        ExpectThrown([&] { slot.call(*m_utility); }, typeid(IO::IOException),
                     u"レジストリにアクセスできません");
    }
    for (const auto& slot : kPairedSlots) {
        SCOPED_TRACE(slot.name);
        ExpectThrown([&] { slot.call(*m_utility); }, typeid(IO::IOException),
                     u"レジストリにアクセスできません");
    }
    for (const auto& slot : kCreatingSlots) {
        SCOPED_TRACE(slot.name);
        ExpectThrown([&] { slot.call(*m_utility); }, typeid(IO::IOException),
                     u"フォルダの作成に失敗しました");
    }
}

TEST_F(SuiteFoldersTest, TheRecordingFoldersFailWithTheBareIOExceptionWhenNoDriveQualifies) {
    TEST_DRIVES(m_drives, {{'c', "fixed", "usb", "NTFS"}, {'f', "fixed", "sata", "FAT32"}});
    if (*Halden::Qm::Testing::kDrivesOutsideThePrefix != '\0') {
        GTEST_SKIP() << Halden::Qm::Testing::kDrivesOutsideThePrefix;
    }
    // Neither C: (USB) nor F: (FAT32) qualifies for recording folders, so both paired getters
    // throw a bare IOException with no trap position and create nothing.
    SeedFolders(u'F');
    for (const auto& slot : kPairedSlots) {
        SCOPED_TRACE(slot.name);
        ExpectThrown([&] { slot.call(*m_utility); }, typeid(IO::IOException), u"", false);
    }
    EXPECT_EQ(FoldersOnDisks(), (std::vector<std::string>{"c", "f"}));
}

TEST_F(SuiteFoldersTest, BadValuesNeverWriteOutsideTheDrives) {
    TEST_DRIVES(m_drives, kMachine);
    if (*Halden::Qm::Testing::kDrivesOutsideThePrefix != '\0') {
        GTEST_SKIP() << Halden::Qm::Testing::kDrivesOutsideThePrefix;
    }
    SeedFolders(u'C');
    // Captured before the loop so relative values can be checked against the working directory
    // afterwards.
    const fs::path workingDirectory = fs::current_path();
    // Lists the prefix's top level, leaving out names that contain -journal, -wal or -shm, so the
    // before and after lists can be compared.
    const auto topLevel = [this] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_prefix.Path())) {
            const std::string name = entry.path().filename().string();
            if (name.find("-journal") == std::string::npos && name.find("-wal") == std::string::npos &&
                name.find("-shm") == std::string::npos) {
                names.push_back(name);
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    };
    const auto before = topLevel();
    // Empty, blank, relative, rooted, UNC, device, drive-relative, unknown-drive, POSIX, over-long
    // and dot-dot values; each must yield a path on C: or E: or fail with the folder-creation
    // IOException.
    const std::vector<std::u16string> values{
        u"",
        u"   ",
        u"Recordings",
        u"\\Recordings",
        u"\\\\server\\share\\Recordings",
        u"\\\\?\\C:\\Recordings",
        u"\\\\.\\C:\\Recordings",
        u"C:Recordings",
        u"Q:\\Recordings",
        u"/tmp/recordings",
        u"C:\\" + std::u16string(300, u'x'),
        u"C:\\" + std::u16string(40000, u'y'),
        u"C:\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\Up",
        u"C:\\a\\..\\..\\..\\..\\Down\\..\\..",
    };
    for (const auto& value : values) {
        SCOPED_TRACE(String(value).ToUtf8().substr(0, 60));
        Set(kSystemKey, u"ThumbnailFolder", String(value));
        const auto thrown = ThrownBy([&] {
            const String path = m_utility->GetOrCreateThumbnailFolder();
            // What is made is on a drive of the machine.
            EXPECT_TRUE(path.View().starts_with(u"C:\\") || path.View().starts_with(u"E:\\"))
                << path.ToUtf8();
        });
        // A value the creator rejects must also make the getter throw.
        if (thrown) {
            EXPECT_EQ(*thrown->type, typeid(IO::IOException));
            EXPECT_EQ(String(thrown->message).ToUtf8(), "フォルダの作成に失敗しました");
            EXPECT_THROW(m_utility->GetThumbnailFolder(), IO::IOException);
        }
    }
    // A missing drive moves to E:; ".." stays inside C:.
    EXPECT_EQ(FoldersOnDisks(), (std::vector<std::string>{"c", "c/Up", "d", "e", "e/Recordings", "f"}));
    EXPECT_FALSE(fs::exists(workingDirectory / "Recordings"));
    EXPECT_FALSE(fs::exists("/tmp/recordings"));
    EXPECT_EQ(topLevel(), before);
}

TEST_F(SuiteFoldersTest, ADriveWhoseDirectoryVanishedOrTurnedIntoAFileIsNoDrive) {
    TEST_DRIVES(m_drives, kMachine);
    SeedFolders(u'C');
    Set(kSystemKey, u"ThumbnailFolder", String(u"D:\\Thumbs"));
    EXPECT_EQ(m_utility->GetOrCreateThumbnailFolder(), String(u"D:\\Thumbs"));

    // With D:'s directory removed, the getter finds no folder and the creator moves the folder to
    // E:.
    fs::remove_all(Disk('d'));
    EXPECT_THROW(m_utility->GetThumbnailFolder(), IO::FileNotFoundException);
    EXPECT_EQ(m_utility->GetOrCreateThumbnailFolder(), String(u"E:\\Thumbs"));

    Set(kSystemKey, u"ThumbnailFolder", String(u"D:\\Thumbs"));
    // A file in place of D:'s directory also leaves D: with no usable drive; the creator again
    // uses E: and leaves the file alone.
    std::ofstream(Disk('d')) << "not a drive";
    EXPECT_EQ(m_utility->GetOrCreateThumbnailFolder(), String(u"E:\\Thumbs"));
    EXPECT_TRUE(fs::is_regular_file(Disk('d')));
}

} // namespace
