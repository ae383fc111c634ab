/*
 * Tests the standard utility's folder access checks and grants, first against a fake security
 * service and then against the host's own access lists. FolderAccessRulesTest installs
 * FakeSecurityHost through a ScopedEnvironment for the fixture's lifetime. While it is installed,
 * the access functions see only the entries, account names and failure flags a test puts into
 * FakeSecurity, and the fake records each path it reads and each grant that succeeds.
 * FolderAccessOnHostTest instead pins a C: drive through TestDrives and shapes real access lists
 * with the per-platform FolderAcls helpers, skipping when the Users group is missing. Every path
 * is given in drive-letter form and must map to a folder below the test's drive root.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Standard/IStandardUtility.h"
#include "System/Exception.h"
#include "System/String.h"
#include "host/Environment.h"
#include "host/HostError.h"
#include "host/SecurityService.h"
#include "support/TestDrives.h"
#include "support/TestPrefix.h"
#include "utility/FolderAccess.h"
#include "utility/FolderPreparation.h"

// Per platform, chosen by the include path: support/linux or support/windows.
#include "FolderAcls.h"
#include "HostFiles.h"

namespace {

namespace fs = std::filesystem;
namespace Host = Halden::Qm::System::Host;
namespace Standard = Halden::Qm::Standard;
using Halden::Qm::System::String;
using Host::AccessEntry;

// kFull & ~kRead in the cases below strips the read bits from full access, so only an entry
// combined with a kRead entry reaches kFull.
constexpr std::uint32_t kRead = Host::kFileGenericRead;
constexpr std::uint32_t kReadWrite = Host::kFileGenericRead | Host::kFileGenericWrite;
constexpr std::uint32_t kFull = Host::kFileAllAccess;

// A nullopt account stands for an entry whose id has no name, the orphaned id of the cases below.
AccessEntry Allow(std::optional<std::string> account, std::uint32_t mask) {
    return {std::move(account), mask, AccessEntry::Type::Allow};
}
AccessEntry Deny(std::optional<std::string> account, std::uint32_t mask) {
    return {std::move(account), mask, AccessEntry::Type::Deny};
}

// Access lists as the test sets them, whatever the file system holds.
class FakeSecurity final : public Host::SecurityService {
public:
    // Only the World, Authenticated Users and builtin Users types resolve; Users answers with
    // m_users so a test can rename it or make it unresolvable, and every other type gives nullopt.
    // With m_throwForeign set, any lookup throws an int, to check that callers swallow exceptions
    // of any type.
    std::optional<std::string> WellKnownAccountName(std::uint32_t sidType) override {
        if (m_throwForeign) {
            throw 7; // neither a System nor a standard exception
        }
        if (sidType == Host::kWinWorldSid) {
            return "Everyone";
        }
        if (sidType == Host::kWinAuthenticatedUserSid) {
            return "Authenticated Users";
        }
        return sidType == Host::kWinBuiltinUsersSid ? m_users : std::nullopt;
    }
    // The path is recorded before the failure check, so m_read also lists reads that threw;
    // otherwise the test's entries are returned.
    std::vector<AccessEntry> ReadAccessList(const fs::path& path) override {
        m_read.push_back(path);
        if (m_failRead) {
            throw Host::HostError(Host::HostErrorKind::IoFailure, "the file system has no access lists");
        }
        return m_entries;
    }
    // A refused grant throws before recording, so m_grants holds successful grants only.
    void GrantFullControl(const fs::path& path, std::string_view account) override {
        if (m_failGrant) {
            throw Host::HostError(Host::HostErrorKind::AccessDenied, "cannot write the access list");
        }
        m_grants.emplace_back(path, std::string(account));
    }

    // Tests set this to a localised name, to nullopt, or to names of 255 and 256 characters to
    // probe the name length limit.
    std::optional<std::string> m_users = "users";
    std::vector<AccessEntry> m_entries;
    bool m_failRead = false;
    bool m_failGrant = false;
    bool m_throwForeign = false;
    std::vector<fs::path> m_read;
    std::vector<std::pair<fs::path, std::string>> m_grants;
};

// Overrides Security() to hand out the embedded fake; everything else comes from the
// EnvironmentWrapper base built on the prefix's environment.
class FakeSecurityHost final : public Host::EnvironmentWrapper {
public:
    using EnvironmentWrapper::EnvironmentWrapper;
    Host::SecurityService& Security() override { return m_security; }
    FakeSecurity m_security;
};

class FolderAccessTest : public Halden::Qm::Testing::PrefixTest {
protected:
    fs::path DriveC() const { return Halden::Qm::Testing::SystemDriveRoot(m_prefix.Path()); }
};

// The access tests against lists the fake hands out.
class FolderAccessRulesTest : public FolderAccessTest {
protected:
    // m_host is declared before m_installed, and members are built in declaration order, so the
    // fake exists before ScopedEnvironment installs it and outlives the installation.
    FakeSecurityHost m_host{m_prefix.Environment()};
    Host::ScopedEnvironment m_installed{m_host};
    FakeSecurity& Fake() { return m_host.m_security; }
};

TEST_F(FolderAccessRulesTest, MasksOfTheAccountsEntriesCombineUntilAnUnnamedEntry) {
    struct Case {
        const char* name;
        std::vector<AccessEntry> entries;
        bool full;
    };
    const std::string tooLong(256, 'g');
    // The cases show that masks are ORed whatever the entry type: Allow users kRead plus Allow
    // users (kFull & ~kRead) gives kFull, and a Deny counts too. An unnamed entry or a
    // 256-character name stops the scan, so a Users entry behind it is never seen. Names must
    // match exactly ("Users" and "USERS" are not "users"), and extra bits beyond kFull still count
    // as full control.
    const std::vector<Case> cases{
        {"no entries", {}, false},
        {"read and write only", {Allow("users", kReadWrite)}, false},
        {"full control", {Allow("root", kRead), Allow("users", kFull)}, true},
        {"two entries combine",
         {Allow("users", kRead), Allow("Everyone", 0), Allow("users", kFull & ~kRead)},
         true},
        {"a deny entry counts as its mask", {Deny("users", kFull)}, true},
        {"an orphaned id before the Users entry ends the scan",
         {Allow(std::nullopt, 0), Allow("users", kFull)},
         false},
        {"an orphaned id after it does not", {Allow("users", kFull), Allow(std::nullopt, 0)}, true},
        {"a name too long for the buffer ends the scan",
         {Allow(tooLong, kFull), Allow("users", kFull)},
         false},
        {"names compare with case", {Allow("Users", kFull), Allow("USERS", kFull)}, false},
        {"another account's full control", {Allow("staff", kFull)}, false},
        {"bits beyond full access do not matter", {Allow("users", 0xFFFFFFFF)}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fake().m_entries = c.entries;
        // Both calls must agree: usersHaveFullControl asks the fake for the Users name ("users")
        // and then answers as hasFullControl does for that name.
        EXPECT_EQ(Standard::hasFullControl(String(u"C:\\Folder"), String(u"users")), c.full);
        EXPECT_EQ(Standard::usersHaveFullControl(String(u"C:\\Folder")), c.full);
    }
    // Only the last read is checked; C:\Folder must reach Folder below the test's C: root.
    EXPECT_EQ(Fake().m_read.back(), DriveC() / "Folder");
}

// Whether every limited user may add files and folders to a folder already:
// the one test that lets the preparations open a folder they did not make.
TEST_F(FolderAccessRulesTest, WhoMayAlreadyWriteAFolder) {
    constexpr std::uint32_t kWrite = Host::kFileGenericWrite;
    constexpr std::uint32_t kExecute = Host::kFileGenericExecute;
    struct Case {
        const char* name;
        std::vector<AccessEntry> entries;
        bool writable;
    };
    // Writing needs both the write and execute (traverse) bits, gathered from the Users, Everyone
    // and Authenticated Users entries together; kReadWrite alone lacks traverse. A deny entry for
    // one of these accounts makes the answer false even after full control for Users, while one
    // for another account does not. Unlike the full-control scan, an unnamed entry does not stop
    // this walk.
    const std::vector<Case> cases{
        {"no entries", {}, false},
        {"the Users group's full control", {Allow("users", kFull)}, true},
        {"write and traverse", {Allow("users", kWrite | kExecute)}, true},
        {"write without traverse", {Allow("users", kReadWrite)}, false},
        {"read and traverse only", {Allow("users", kRead | kExecute)}, false},
        {"Everyone may write", {Allow("Everyone", kWrite | kExecute)}, true},
        {"Authenticated Users may write", {Allow("Authenticated Users", kWrite | kExecute)}, true},
        {"the accounts combine", {Allow("users", kWrite), Allow("Everyone", kExecute)}, true},
        {"another account's full control", {Allow("Administrators", kFull), Allow("root", kFull)}, false},
        {"a deny entry takes writing away", {Allow("users", kFull), Deny("Everyone", 0x2)}, false},
        {"another account's deny entry does not", {Allow("users", kFull), Deny("Guests", kFull)}, true},
        {"an orphaned id does not end the walk", {Allow(std::nullopt, 0), Allow("users", kFull)}, true},
        {"names compare with case", {Allow("USERS", kFull), Allow("everyone", kFull)}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fake().m_entries = c.entries;
        EXPECT_EQ(Standard::usersMayAlreadyWrite(String(u"C:\\Folder")), c.writable);
    }
    // Entries that would allow writing still give false when the read fails, when the path's drive
    // is not a drive of the prefix (Q:), or when the host throws a non-standard exception.
    Fake().m_entries = {Allow("users", kFull)};
    Fake().m_failRead = true;
    EXPECT_FALSE(Standard::usersMayAlreadyWrite(String(u"C:\\Folder")));
    Fake().m_failRead = false;
    EXPECT_FALSE(Standard::usersMayAlreadyWrite(String(u"Q:\\Folder")));
    Fake().m_throwForeign = true;
    EXPECT_FALSE(Standard::usersMayAlreadyWrite(String(u"C:\\Folder")));
}

TEST_F(FolderAccessRulesTest, TheUsersGroupIsNamedAsTheHostResolvesIt) {
    // The Users group is matched by whatever name the host resolves, here a localised one.
    Fake().m_users = "Benutzer";
    String name;
    ASSERT_TRUE(Standard::getWellKnownAccountName(Standard::kWinBuiltinUsersSid, name));
    EXPECT_EQ(name, String(u"Benutzer"));

    Fake().m_entries = {Allow("users", kFull)};
    // Once the name is "Benutzer", an entry for "users" no longer counts.
    EXPECT_FALSE(Standard::usersHaveFullControl(String(u"C:\\Folder")));
    Fake().m_entries = {Allow("Benutzer", kFull)};
    EXPECT_TRUE(Standard::usersHaveFullControl(String(u"C:\\Folder")));

    // The grant uses the resolved name, and the fake records the host path it was made on.
    ASSERT_TRUE(Standard::addUsersFullControl(String(u"C:\\Folder")));
    ASSERT_EQ(Fake().m_grants.size(), 1U);
    EXPECT_EQ(Fake().m_grants[0], std::make_pair(DriveC() / "Folder", std::string("Benutzer")));
}

TEST_F(FolderAccessRulesTest, WithoutAUsersNameNothingIsTestedOrGranted) {
    struct Case {
        std::optional<std::string> users;
        bool known;
    };
    // An unresolvable name and a 256-character name count as unknown; a 255-character name is
    // still accepted.
    const std::vector<Case> cases{
        {std::nullopt, false}, {std::string(256, 'u'), false}, {std::string(255, 'u'), true}};
    for (const auto& c : cases) {
        Fake().m_users = c.users;
        Fake().m_grants.clear();
        // The entry names the same account, so only whether its name resolves decides the result.
        Fake().m_entries = {Allow(c.users, kFull)};
        String name;
        EXPECT_EQ(Standard::getWellKnownAccountName(Standard::kWinBuiltinUsersSid, name), c.known);
        EXPECT_EQ(Standard::usersHaveFullControl(String(u"C:\\Folder")), c.known);
        EXPECT_EQ(Standard::addUsersFullControl(String(u"C:\\Folder")), c.known);
        // Nothing is granted unless the Users name is known.
        EXPECT_EQ(Fake().m_grants.size(), c.known ? 1U : 0U);
    }
    String name;
    // A type the fake does not resolve gives false.
    EXPECT_FALSE(Standard::getWellKnownAccountName(26, name));
}

TEST_F(FolderAccessRulesTest, FailuresAndPathsThatNameNoDriveAreFalse) {
    Fake().m_entries = {Allow("users", kFull)};
    Fake().m_failRead = true;
    Fake().m_failGrant = true;
    // Failing reads and grants come back as false rather than as exceptions.
    EXPECT_FALSE(Standard::usersHaveFullControl(String(u"C:\\Folder")));
    EXPECT_FALSE(Standard::addUsersFullControl(String(u"C:\\Folder")));

    Fake().m_failRead = false;
    Fake().m_failGrant = false;
    Fake().m_read.clear();
    // Empty, relative, UNC, device, unknown-drive, POSIX and digit-drive paths are each rejected
    // before the host is asked: no read or grant is recorded.
    for (const char16_t* path : {u"", u"Folder", u"\\\\server\\share\\Folder", u"\\\\.\\C:", u"Q:\\Folder",
                                 u"/tmp", u"1:\\Folder"}) {
        SCOPED_TRACE(String(path).ToUtf8());
        EXPECT_FALSE(Standard::usersHaveFullControl(String(path)));
        EXPECT_FALSE(Standard::addUsersFullControl(String(path)));
    }
    EXPECT_TRUE(Fake().m_read.empty());
    EXPECT_TRUE(Fake().m_grants.empty());
}

TEST_F(FolderAccessRulesTest, GrantUsersFullControlTrimsGrantsWhenLackingAndStaysSilentOnFailure) {
    Standard::IStandardUtility* utility = Standard::CreateStandardUtility();
    ASSERT_NE(utility, nullptr);

    // Read and write only is not full control, so one grant is made; the path is trimmed of spaces
    // and tabs before it is mapped.
    Fake().m_entries = {Allow("users", kReadWrite)};
    utility->GrantUsersFullControl(String(u" \tC:\\Recordings\\TV  "));
    ASSERT_EQ(Fake().m_grants.size(), 1U);
    EXPECT_EQ(Fake().m_grants[0].first, DriveC() / "Recordings" / "TV");

    // Users already have full control, so the grant count stays at one.
    Fake().m_entries = {Allow("users", kFull)};
    utility->GrantUsersFullControl(String(u"C:\\Recordings"));
    EXPECT_EQ(Fake().m_grants.size(), 1U); // nothing to grant

    // With no entries a grant is needed, but it is refused; the refusal must not escape.
    Fake().m_entries = {};
    Fake().m_failGrant = true;
    EXPECT_NO_THROW(utility->GrantUsersFullControl(String(u"C:\\Recordings")));

    // Whatever the host throws is a failed test or grant, never an exception.
    Fake().m_throwForeign = true;
    EXPECT_NO_THROW(utility->GrantUsersFullControl(String(u"C:\\Recordings")));
    Standard::DestroyStandardUtility(utility);
}

// The same rules on the host's own access lists: POSIX ACLs on Linux, the
// folder's DACL on Windows, on folders of C: (pinned on Linux, the system's
// own on Windows, which the tests take turns with).
class FolderAccessOnHostTest : public FolderAccessTest {
protected:
    // Creates the named folder, with any missing parents, under the pinned C: root and returns its
    // host path.
    fs::path Folder(const std::string& name) {
        const fs::path folder = m_drives.Root('c') / name;
        fs::create_directories(folder);
        return folder;
    }
    // The skip comes before TEST_DRIVES, so no drive is pinned when the host lacks a Users group.
    void SetUp() override {
        if (const std::string whyNot = Halden::Qm::Testing::FolderAcls::UsersGroupMissing();
            !whyNot.empty()) {
            GTEST_SKIP() << whyNot;
        }
        TEST_DRIVES(m_drives, {{'c', "fixed", "sata", "NTFS"}});
    }
    Halden::Qm::Testing::TestDrives m_drives{m_prefix};
};

TEST_F(FolderAccessOnHostTest, ReadAndWriteOnlyFailsUntilTheGrant) {
    TEST_GRANTS_SEEN(m_drives);
    // Each FolderAcls helper returns an empty string on success and its error text otherwise.
    ASSERT_EQ(Halden::Qm::Testing::FolderAcls::UsersReadAndWriteOnly(Folder("Shared")), "");
    EXPECT_FALSE(Standard::usersHaveFullControl(String(u"C:\\Shared")));
    ASSERT_TRUE(Standard::addUsersFullControl(String(u"C:\\Shared")));
    EXPECT_TRUE(Standard::usersHaveFullControl(String(u"C:\\Shared")));
}

TEST_F(FolderAccessOnHostTest, AnAccountWithoutANameEndsTheScanBeforeUsers) {
    TEST_GRANTS_SEEN(m_drives);
    ASSERT_EQ(Halden::Qm::Testing::FolderAcls::UnnamedEntryBeforeUsersFullControl(Folder("Orphaned")), "");
    EXPECT_FALSE(Standard::usersHaveFullControl(String(u"C:\\Orphaned")));
    // The grant succeeds, yet the entry stays behind the unnamed one.
    EXPECT_TRUE(Standard::addUsersFullControl(String(u"C:\\Orphaned")));
    // The check still stops at the unnamed entry, so the new Users entry behind it is not seen.
    EXPECT_FALSE(Standard::usersHaveFullControl(String(u"C:\\Orphaned")));
}

TEST_F(FolderAccessOnHostTest, GrantUsersFullControlOnAMissingFolderIsSilent) {
    Standard::IStandardUtility* utility = Standard::CreateStandardUtility();
    // A missing folder is neither granted nor created, and no exception escapes.
    EXPECT_NO_THROW(utility->GrantUsersFullControl(String(u"C:\\Missing")));
    EXPECT_FALSE(fs::exists(m_drives.Root('c') / "Missing"));
    Standard::DestroyStandardUtility(utility);
}

TEST_F(FolderAccessOnHostTest, GrantUsersFullControlGrantsAPresentFolder) {
    TEST_GRANTS_SEEN(m_drives);
    Standard::IStandardUtility* utility = Standard::CreateStandardUtility();
    Folder("Present");
    // The surrounding blanks are trimmed, so the grant reaches C:\Present.
    utility->GrantUsersFullControl(String(u"  C:\\Present "));
    EXPECT_TRUE(Standard::usersHaveFullControl(String(u"C:\\Present")));
    Standard::DestroyStandardUtility(utility);
}

} // namespace
