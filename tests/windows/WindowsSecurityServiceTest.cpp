/*
 * Tests the Windows security service's account naming and its reading and granting of access
 * lists, on a temporary folder that each test makes fresh and removes afterwards. failureOf turns
 * a HostError into its kind, and maskOf sums the allowed rights of one account in a list. Under
 * Wine, HostLink and WineHostLinks make host symbolic links inside the folder, checking that a
 * path reaching through a link is refused rather than followed; TearDown hands removal to the host
 * when the folder has a host path, so links are not walked. The last test checks that
 * OpenedOnDrive holds the folders on its path in place.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/HostError.h"
#include "host/SecurityService.h"
#include "host/windows/OpenedOnDrive.h"
#include "host/windows/WindowsSecurityService.h"
#include "host/windows/WineHost.h"
#include "tests/windows/WineHostLinks.h"

namespace {

namespace fs = std::filesystem;
using Halden::Qm::System::Host::AccessEntry;
using Halden::Qm::System::Host::HostError;
using Halden::Qm::System::Host::HostErrorKind;
using Halden::Qm::System::Host::kFileAllAccess;
using Halden::Qm::System::Host::kWinBuiltinUsersSid;
using Halden::Qm::System::Host::MakeWindowsSecurityService;
using Halden::Qm::System::Host::SecurityService;
using Halden::Qm::System::Host::Windows::IsRunningUnderWine;
using Halden::Qm::System::Host::Windows::OpenedOnDrive;

// Returns the kind of the HostError the body throws, or nullopt when it returns normally.
std::optional<HostErrorKind> failureOf(const auto& body) {
    try {
        body();
    } catch (const HostError& error) {
        return error.Kind();
    }
    return std::nullopt;
}

// ORs the masks of Allow entries naming the account and ignores Deny entries, e.g. entries 0x1 and
// 0x100 give 0x101: the rights granted, not the rights in effect.
std::uint32_t maskOf(const std::vector<AccessEntry>& list, const std::string& account) {
    std::uint32_t mask = 0;
    for (const AccessEntry& entry : list) {
        if (entry.account == account && entry.type == AccessEntry::Type::Allow) {
            mask |= entry.mask;
        }
    }
    return mask;
}

class WindowsSecurityServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // MAX_PATH + 1 wide characters; the temp path's result is not checked.
        wchar_t temp[MAX_PATH + 1] = {};
        GetTempPathW(MAX_PATH + 1, temp);
        // The process id and tick count keep the folder apart from other processes and earlier
        // runs.
        m_folder = fs::path(temp) / (L"hq-security-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                     std::to_wstring(GetTickCount64()));
        fs::create_directories(m_folder);
    }
    void TearDown() override {
        // The folder may hold host links, which remove_all could follow.
        const auto host = WineHostLinks::HostPathOf(m_folder.native());
        if (host) {
            WineHostLinks::StartRemove(*host);
        } else {
            std::error_code ignored;
            // Cleanup errors are ignored so they do not fail a test that passed.
            fs::remove_all(m_folder, ignored);
        }
    }

    // A host symbolic link name -> target (a host path) in the folder; fails
    // the test when it cannot be made.
    fs::path HostLink(const std::wstring& name, const std::wstring& target) {
        const fs::path link = m_folder / name;
        const auto hostFolder = WineHostLinks::HostPathOf(m_folder.native());
        EXPECT_TRUE(hostFolder.has_value()) << "not under Wine: no host links";
        // WaitFor polls until the link shows up to a query by name; the link's path is returned
        // even when it could not be made, with the test already marked failed.
        if (hostFolder && WineHostLinks::StartLink(target, *hostFolder + L"/" + name)) {
            EXPECT_TRUE(WineHostLinks::WaitFor([&] {
                return GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES;
            })) << "ln made no link "
                << link.string();
        }
        return link;
    }

    std::unique_ptr<SecurityService> m_security = MakeWindowsSecurityService();
    fs::path m_folder;
};

// Unknown types and ones that need a domain give nullopt rather than throwing.
TEST_F(WindowsSecurityServiceTest, WellKnownAccountsAreNamedWithTheirDomain) {
    struct Case {
        std::uint32_t sidType;
        std::optional<std::string> name;
    };
    const Case cases[] = {
        {kWinBuiltinUsersSid, "BUILTIN\\Users"},
        {26, "BUILTIN\\Administrators"},
        {1, "Everyone"},     // no domain
        {38, std::nullopt},  // the domain administrator: needs a domain
        {999, std::nullopt}, // no such type
        {0x80000000, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(m_security->WellKnownAccountName(c.sidType), c.name) << c.sidType;
    }
}

TEST_F(WindowsSecurityServiceTest, TheAccessListNamesItsAccountsAsTheGrantReadsThem) {
    const auto list = m_security->ReadAccessList(m_folder);
    ASSERT_FALSE(list.empty());
    // SYSTEM's allowed rights on the folder must include every bit of kFileAllAccess.
    EXPECT_EQ(maskOf(list, "NT AUTHORITY\\SYSTEM") & kFileAllAccess, kFileAllAccess);
    for (const AccessEntry& entry : list) {
        ASSERT_TRUE(entry.account.has_value());
        // Every name the list shows is one the grant takes.
        EXPECT_EQ(failureOf([&] { m_security->GrantFullControl(m_folder, *entry.account); }), std::nullopt)
            << *entry.account;
    }
    // A file has a list of its own.
    const fs::path file = m_folder / "file.txt";
    // The handle is closed at once; the file only has to exist.
    CloseHandle(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    EXPECT_FALSE(m_security->ReadAccessList(file).empty());
}

TEST_F(WindowsSecurityServiceTest, TheUsersGroupGetsFullControlThatNewFoldersInherit) {
    const auto users = m_security->WellKnownAccountName(kWinBuiltinUsersSid);
    ASSERT_TRUE(users.has_value());
    ASSERT_EQ(failureOf([&] { m_security->GrantFullControl(m_folder, *users); }), std::nullopt);
    const auto list = m_security->ReadAccessList(m_folder);
    // Skips only under Wine and only when the list shows no entry for the group.
    if (IsRunningUnderWine() && maskOf(list, *users) == 0) {
        GTEST_SKIP()
            << "Wine keeps no access lists: the grant succeeded, but the list Wine shows is made of the "
               "folder's mode bits (SYSTEM, owner, Everyone) and has no entry for "
            << *users << " (see docs/folders.md, \"Under Wine\")";
    }
    EXPECT_EQ(maskOf(list, *users) & kFileAllAccess, kFileAllAccess);
    // A folder made after the grant must carry the same full control, inherited from its parent.
    fs::create_directory(m_folder / "later");
    EXPECT_EQ(maskOf(m_security->ReadAccessList(m_folder / "later"), *users) & kFileAllAccess,
              kFileAllAccess);
}

TEST_F(WindowsSecurityServiceTest, RootsUnknownAccountsAndOtherPathsAreRefused) {
    struct Case {
        fs::path path;
        std::string account;
        HostErrorKind kind;
    };
    // Falls back to the plain name if the lookup gives nothing.
    const std::string users =
        m_security->WellKnownAccountName(kWinBuiltinUsersSid).value_or("BUILTIN\\Users");
    const Case cases[] = {
        {L"C:\\", users, HostErrorKind::AccessDenied},
        {L"c:/", users, HostErrorKind::AccessDenied},
        {L"C:\\a\\..", users, HostErrorKind::AccessDenied},
        {m_folder, "no-such-account-of-this-test", HostErrorKind::NotFound},
        {m_folder, "", HostErrorKind::NotFound},        // names the BUILTIN domain, no account
        {m_folder, "BUILTIN", HostErrorKind::NotFound}, // a domain
        {m_folder / "missing", users, HostErrorKind::NotFound},
        {m_folder / "missing" / "deeper", users, HostErrorKind::NotFound},
        {L"relative\\folder", users, HostErrorKind::InvalidArgument},
        {L"\\\\server\\share\\folder", users, HostErrorKind::InvalidArgument},
        {L"\\\\?\\C:\\folder", users, HostErrorKind::InvalidArgument},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failureOf([&] { m_security->GrantFullControl(c.path, c.account); }), c.kind)
            << c.path.string() << " for " << c.account;
    }
    // Reading an access list refuses a missing or relative path with the same kinds as granting.
    EXPECT_EQ(failureOf([&] { m_security->ReadAccessList(m_folder / "missing"); }), HostErrorKind::NotFound);
    EXPECT_EQ(failureOf([&] { m_security->ReadAccessList(L"relative"); }), HostErrorKind::InvalidArgument);
    // Reading a drive's root is allowed; only granting on it is not.
    EXPECT_FALSE(m_security->ReadAccessList(L"C:\\").empty());
}

TEST_F(WindowsSecurityServiceTest, ALinkOnTheWayIsRefusedNeverFollowed) {
    // Host links can only be made under Wine.
    if (!IsRunningUnderWine()) {
        GTEST_SKIP() << "host links are made only under Wine";
    }
    fs::create_directories(m_folder / "real" / "sub");
    const auto hostFolder = WineHostLinks::HostPathOf(m_folder.native());
    ASSERT_TRUE(hostFolder.has_value());
    // Wine shows a host link as a reparse point to a query by name, while
    // its open follows the link.
    HostLink(L"inside", L"real");
    HostLink(L"outside", *WineHostLinks::HostPathOf(L"C:\\windows"));
    // The test relies on the query by name seeing the link as a reparse point.
    ASSERT_NE(GetFileAttributesW((m_folder / "inside").c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0U);
    const std::string users =
        m_security->WellKnownAccountName(kWinBuiltinUsersSid).value_or("BUILTIN\\Users");
    const fs::path refused[] = {m_folder / "inside", m_folder / "inside" / "sub", m_folder / "outside",
                                m_folder / "outside" / "system32"};
    // Both links, and paths reaching through them, one inside the folder and one outside it, are
    // refused for granting and for reading alike.
    for (const fs::path& path : refused) {
        EXPECT_EQ(failureOf([&] { m_security->GrantFullControl(path, users); }), HostErrorKind::AccessDenied)
            << path.string();
        EXPECT_EQ(failureOf([&] { m_security->ReadAccessList(path); }), HostErrorKind::AccessDenied)
            << path.string();
    }
    // The folder the link names is granted when named itself.
    EXPECT_EQ(failureOf([&] { m_security->GrantFullControl(m_folder / "real" / "sub", users); }),
              std::nullopt);
}

TEST_F(WindowsSecurityServiceTest, FoldersOnTheWayCannotBeMovedWhileTheFileIsOpen) {
    fs::create_directories(m_folder / "a" / "b");
    const fs::path moved = m_folder / "moved";
    {
        // Opening a/b with READ_CONTROL must block moving or removing its parent a while the
        // handle is open.
        const OpenedOnDrive opened(m_folder / "a" / "b", READ_CONTROL);
        EXPECT_TRUE(opened.IsDirectory());
        EXPECT_FALSE(MoveFileW((m_folder / "a").c_str(), moved.c_str()));
        // Read right after the failed move, before any other call can change it.
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        EXPECT_FALSE(RemoveDirectoryW((m_folder / "a").c_str()));
    }
    // Once the handle is closed at the end of the block, the same move succeeds.
    EXPECT_TRUE(MoveFileW((m_folder / "a").c_str(), moved.c_str())) << GetLastError();
}

} // namespace
