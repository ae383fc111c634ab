#include <windows.h>

// DriveService::GetDriveType is named like the windows.h macro.
#undef GetDriveType

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "host/DriveService.h"
#include "host/windows/WideText.h"
#include "host/windows/WindowsDriveService.h"
#include "tests/windows/WineHostLinks.h"

namespace {

namespace fs = std::filesystem;
using Halden::Qm::System::Host::DriveService;
using Halden::Qm::System::Host::DriveType;
using Halden::Qm::System::Host::MakeWindowsDriveService;
using Halden::Qm::System::Host::Windows::FromWide;

UINT typeByRoot(wchar_t letter) {
    const wchar_t root[] = {letter, L':', L'\\', L'\0'};
    return GetDriveTypeW(root);
}

// The letters no drive uses now, starting at one chosen by the process id so
// that tests running at once in one prefix try different letters first.
std::vector<wchar_t> freeLetters() {
    std::vector<wchar_t> free;
    for (wchar_t letter = L'D'; letter <= L'Y'; ++letter) {
        if (typeByRoot(letter) == DRIVE_NO_ROOT_DIR) {
            free.push_back(letter);
        }
    }
    if (!free.empty()) {
        std::rotate(free.begin(), free.begin() + GetCurrentProcessId() % free.size(), free.end());
    }
    return free;
}

// A folder of this test process in the temporary folder, removed afterwards.
class TempFolder {
public:
    TempFolder() {
        static int counter = 0;
        wchar_t temp[MAX_PATH + 1] = {};
        GetTempPathW(MAX_PATH + 1, temp);
        m_path = fs::path(temp) /
                 (L"hq-drives-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter));
        fs::create_directories(m_path);
    }
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(m_path, ignored); // it holds no links
    }
    const fs::path& Path() const { return m_path; }

private:
    fs::path m_path;
};

class WindowsDriveServiceTest : public ::testing::Test {
protected:
    std::unique_ptr<DriveService> m_drives = MakeWindowsDriveService();
};

TEST_F(WindowsDriveServiceTest, DriveCIsAFixedDriveWithAFileSystemAndFreeSpace) {
    const auto letters = m_drives->LogicalDrives();
    EXPECT_NE(std::find(letters.begin(), letters.end(), u'C'), letters.end());
    EXPECT_TRUE(std::is_sorted(letters.begin(), letters.end()));
    for (const char16_t letter : letters) {
        EXPECT_TRUE(letter >= u'A' && letter <= u'Z') << static_cast<int>(letter);
    }
    for (const char16_t letter : {u'C', u'c'}) {
        EXPECT_EQ(m_drives->GetDriveType(letter), DriveType::Fixed);
        const auto name = m_drives->FileSystemName(letter);
        ASSERT_TRUE(name.has_value());
        EXPECT_FALSE(name->empty());
        const auto free = m_drives->FreeBytes(letter);
        ASSERT_TRUE(free.has_value());
        EXPECT_GT(*free, 0U);
        // Wine answers the storage query of C: (SCSI); on Windows every
        // local disk answers it.
        EXPECT_TRUE(m_drives->BusType(letter).has_value());
    }
    EXPECT_EQ(m_drives->CommonAppDataFolder(), u"C:\\ProgramData");
}

// What the service says of a letter.
struct Answers {
    DriveType type;
    std::optional<std::u16string> fileSystem;
    std::optional<Halden::Qm::System::Host::StorageBus> bus;
    std::optional<std::uint64_t> freeBytes;
    std::optional<fs::path> resolved;
    bool listed;
};

Answers answersFor(DriveService& drives, char16_t letter) {
    const auto letters = drives.LogicalDrives();
    return {drives.GetDriveType(letter),
            drives.FileSystemName(letter),
            drives.BusType(letter),
            drives.FreeBytes(letter),
            drives.ResolvePath(std::u16string{letter, u':', u'\\', u'a'}),
            std::find(letters.begin(), letters.end(), letter) != letters.end()};
}

TEST_F(WindowsDriveServiceTest, AnAbsentLetterOrANonLetterIsNoDrive) {
    // Another test may map a free letter meanwhile: a letter counts as
    // absent only when it was before and after it was asked.
    std::optional<Answers> absent;
    auto free = freeLetters();
    std::reverse(free.begin(), free.end()); // others try these last
    for (const wchar_t letter : free) {
        const Answers answers = answersFor(*m_drives, static_cast<char16_t>(letter));
        if (typeByRoot(letter) == DRIVE_NO_ROOT_DIR) {
            absent = answers;
            break;
        }
    }
    ASSERT_TRUE(absent.has_value()) << "every letter from D to Y is in use";
    std::vector<Answers> cases = {*absent};
    for (const char16_t other : {u'1', u'@', u'\u00C4', u'\0'}) {
        cases.push_back(answersFor(*m_drives, other));
    }
    for (const Answers& answers : cases) {
        EXPECT_EQ(answers.type, DriveType::NoRootDirectory);
        EXPECT_EQ(answers.fileSystem, std::nullopt);
        EXPECT_EQ(answers.bus, std::nullopt);
        EXPECT_EQ(answers.freeBytes, std::nullopt);
        EXPECT_EQ(answers.resolved, std::nullopt);
        EXPECT_FALSE(answers.listed);
    }
}

TEST_F(WindowsDriveServiceTest, PathsResolveLexicallyToTheirOwnWindowsForm) {
    struct Case {
        std::u16string path;
        std::optional<std::wstring> resolved;
    };
    const Case cases[] = {
        {u"C:\\", L"C:\\"},
        {u"c:/", L"C:\\"},
        {u"C:\\Rec\\Sub", L"C:\\Rec\\Sub"},
        {u"c:/Rec//Sub/", L"C:\\Rec\\Sub"},
        {u"C:\\a\\.\\b\\..\\c", L"C:\\a\\c"},
        {u"C:\\..\\..\\x", L"C:\\x"}, // never above the root
        {u"C:\\a\\..\\..", L"C:\\"},
        {u"C:\\Rec.  \\x", L"C:\\Rec\\x"}, // trailing dots and spaces go
        {u"C:\\\u00E9t\u00E9", L"C:\\\u00E9t\u00E9"},
        {u"", std::nullopt},
        {u"C:", std::nullopt},
        {u"C:a\\b", std::nullopt},
        {u"\\a\\b", std::nullopt},
        {u"a\\b", std::nullopt},
        {u"\\\\server\\share\\a", std::nullopt},
        {u"\\\\.\\C:\\a", std::nullopt},
        {u"\\\\?\\C:\\a", std::nullopt},
        {u"C:\\a\\CON", std::nullopt},
        {u"C:\\a\\b?c", std::nullopt},
        {u"C:\\" + std::u16string(300, u'a'), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
        const auto resolved = m_drives->ResolvePath(c.path);
        if (!c.resolved) {
            EXPECT_EQ(resolved, std::nullopt);
            continue;
        }
        ASSERT_TRUE(resolved.has_value());
        EXPECT_EQ(resolved->native(), *c.resolved);
    }
}

// A drive letter mapped by this test for its own folder, as an administrator
// maps one under Wine: a link in the prefix's dosdevices folder.
class AddedDrive {
public:
    AddedDrive(const std::wstring& prefix, const fs::path& folder) {
        const auto hostFolder = WineHostLinks::HostPathOf(folder.native());
        if (!hostFolder) {
            return;
        }
        std::ofstream(folder / "marker.txt") << "this drive";
        // Another test may take a letter at the same moment: the marker tells
        // whose link won.
        for (const wchar_t letter : freeLetters()) {
            const std::wstring link =
                prefix + L"/dosdevices/" + static_cast<wchar_t>(towlower(letter)) + L":";
            if (!WineHostLinks::StartLink(*hostFolder, link) ||
                !WineHostLinks::WaitFor([&] { return typeByRoot(letter) != DRIVE_NO_ROOT_DIR; })) {
                continue;
            }
            if (fs::exists(fs::path(std::wstring{letter, L':', L'\\'}) / "marker.txt")) {
                m_letter = letter;
                m_link = link;
                return;
            }
        }
    }
    ~AddedDrive() {
        if (m_letter != 0) {
            Remove();
        }
    }
    wchar_t Letter() const { return m_letter; }
    // Removes the link and waits until the letter is gone.
    bool Remove() {
        const wchar_t letter = std::exchange(m_letter, 0);
        return WineHostLinks::StartRemove(m_link) &&
               WineHostLinks::WaitFor([&] { return typeByRoot(letter) == DRIVE_NO_ROOT_DIR; });
    }

private:
    wchar_t m_letter = 0;
    std::wstring m_link;
};

TEST_F(WindowsDriveServiceTest, ADriveMappedWhileRunningIsThereUntilItsLinkGoes) {
    const auto prefix = WineHostLinks::WinePrefix();
    if (!prefix) {
        GTEST_SKIP() << "WINEPREFIX is not set: this test maps a drive through Wine's dosdevices folder";
    }
    TempFolder folder;
    AddedDrive drive(*prefix, folder.Path());
    ASSERT_NE(drive.Letter(), 0) << "no drive letter could be mapped to " << folder.Path().string();
    const auto letter = static_cast<char16_t>(drive.Letter());
    const std::u16string root{letter, u':', u'\\'};

    // Wine reads a drive's type (HKLM\Software\Wine\Drives) and lists the
    // drive in GetLogicalDrives only when its session starts; a letter mapped
    // later is a fixed disk found through the file system, with no device to
    // ask for its bus.
    EXPECT_EQ(m_drives->GetDriveType(letter), DriveType::Fixed);
    EXPECT_TRUE(m_drives->FileSystemName(letter).has_value());
    const auto free = m_drives->FreeBytes(letter);
    ASSERT_TRUE(free.has_value());
    EXPECT_GT(*free, 0U);
    EXPECT_EQ(m_drives->BusType(letter), std::nullopt);

    const auto resolved = m_drives->ResolvePath(root + u"x\\..\\..\\marker.txt");
    ASSERT_TRUE(resolved.has_value());
    EXPECT_EQ(resolved->native(), (std::wstring{drive.Letter(), L':', L'\\'} + L"marker.txt"));
    std::ifstream marker(*resolved);
    std::string text;
    std::getline(marker, text);
    EXPECT_EQ(text, "this drive");
    marker.close();

    ASSERT_TRUE(drive.Remove()) << "the drive's link was not removed";
    EXPECT_EQ(m_drives->GetDriveType(letter), DriveType::NoRootDirectory);
    EXPECT_EQ(m_drives->FileSystemName(letter), std::nullopt);
    EXPECT_EQ(m_drives->FreeBytes(letter), std::nullopt);
    EXPECT_EQ(m_drives->ResolvePath(root + u"marker.txt"), std::nullopt);
    const auto letters = m_drives->LogicalDrives();
    EXPECT_EQ(std::find(letters.begin(), letters.end(), letter), letters.end());
}

} // namespace
