/*
 * Tests how the host security service turns POSIX access lists of files and folders into access
 * entries, and what granting full control does to them. Each test makes a folder under the test
 * prefix with Folder, sets ACL text with SetAcl, and compares ReadAccessList output as a whole or,
 * through MaskOf, for one account. The tests expect entries in this order: owner, named users,
 * owning group, named groups, then "Everyone". The ACL mask never gets an entry of its own but
 * narrows the group class. Grants are checked on the folder itself and on what is later made
 * inside it, and failures must arrive as HostError with a kind and a telling message.
 */
#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "host/Environment.h"
#include "host/HostError.h"
#include "host/SecurityService.h"
#include "support/TestPrefix.h"

namespace {

namespace fs = std::filesystem;
namespace Host = Halden::Qm::System::Host;
using Host::AccessEntry;
using Host::HostError;
using Host::HostErrorKind;

// Expected mask of an r-x entry; kReadWrite below is that of rw-.
constexpr std::uint32_t kReadExecute = Host::kFileGenericRead | Host::kFileGenericExecute;
constexpr std::uint32_t kReadWrite = Host::kFileGenericRead | Host::kFileGenericWrite;

class SecurityServiceTest : public Halden::Qm::Testing::PrefixTest {
protected:
    // Fetched from the current environment on each call rather than kept in the fixture.
    Host::SecurityService& Security() { return Host::Environment::Current().Security(); }

    // A fresh folder with mode 0755, owned by the test's user and group.
    fs::path Folder(const std::string& name) {
        const fs::path folder = m_prefix.Path() / name;
        // create_directory does not throw when the folder exists. The chmod after it sets 0755
        // whatever the umask is, which the expected masks of the plain folder rely on.
        fs::create_directory(folder);
        ::chmod(folder.c_str(), 0755);
        return folder;
    }

    // Parses ACL text such as "u::rwx,g::r-x,o::---" and applies it as the access list, or with
    // ACL_TYPE_DEFAULT as the list a folder passes to new entries. An ASSERT failing here returns
    // from this helper only, not from the calling test.
    static void SetAcl(const fs::path& path, const char* text, acl_type_t type = ACL_TYPE_ACCESS) {
        acl_t acl = acl_from_text(text);
        ASSERT_NE(acl, nullptr) << text;
        const int result = acl_set_file(path.c_str(), type, acl);
        // Freed before the result is asserted, so a failed set does not leak the parsed list.
        acl_free(acl);
        ASSERT_EQ(result, 0) << text;
    }

    // Name of the effective user, who owns every folder this process makes.
    static std::string Owner() { return ::getpwuid(::geteuid())->pw_name; }
    static std::string OwningGroup(const fs::path& path) {
        struct stat status {};
        ::stat(path.c_str(), &status);
        // Resolves the folder's group id to its name; Folder leaves that group as the process gave
        // it.
        return ::getgrgid(status.st_gid)->gr_name;
    }

    // Returns the first entry whose account matches. Entries without an account never match, and a
    // missing account gives nullopt.
    static std::optional<std::uint32_t> MaskOf(const std::vector<AccessEntry>& list,
                                               const std::string& account) {
        for (const auto& entry : list) {
            if (entry.account == account) {
                return entry.mask;
            }
        }
        return std::nullopt;
    }
};

// An id below 100000 that the name service does not know.
template <typename Lookup> unsigned UnnamedId(Lookup lookup) {
    // Counts up from 4242 until the lookup returns null; there is no upper bound in the loop.
    for (unsigned id = 4242;; ++id) {
        if (lookup(id) == nullptr) {
            return id;
        }
    }
}

TEST_F(SecurityServiceTest, TheUsersGroupIsTheHostGroupUsers) {
    const group* users = ::getgrnam("users");
    if (users == nullptr) {
        GTEST_SKIP() << "this host has no group users";
    }
    EXPECT_EQ(Security().WellKnownAccountName(Host::kWinBuiltinUsersSid), std::string(users->gr_name));
    EXPECT_EQ(Security().WellKnownAccountName(26), std::nullopt); // another well-known group
}

TEST_F(SecurityServiceTest, APlainFolderShowsOwnerOwningGroupAndEveryone) {
    const fs::path folder = Folder("plain");
    const std::vector<AccessEntry> expected{
        {Owner(), Host::kFileAllAccess, AccessEntry::Type::Allow},
        {OwningGroup(folder), kReadExecute, AccessEntry::Type::Allow},
        {"Everyone", kReadExecute, AccessEntry::Type::Allow},
    };
    // With mode 0755 the owner's rwx maps to full access, while the group's and others' r-x each
    // map to kReadExecute.
    EXPECT_EQ(Security().ReadAccessList(folder), expected);
}

TEST_F(SecurityServiceTest, RightsMapBitByBitAndOnlyRwxIsFullControl) {
    const fs::path folder = Folder("bits");
    struct Case {
        const char* permissions;
        std::uint32_t mask;
    };
    const std::vector<Case> cases{
        {"---", 0},
        {"r--", Host::kFileGenericRead},
        {"-w-", Host::kFileGenericWrite},
        {"--x", Host::kFileGenericExecute},
        {"rw-", kReadWrite},
        {"r-x", kReadExecute},
        {"-wx", Host::kFileGenericWrite | Host::kFileGenericExecute},
        {"rwx", Host::kFileAllAccess},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.permissions);
        // Each case rewrites the whole list with m::rwx, so the mask never narrows the named group
        // entry under test.
        SetAcl(folder, ("u::rwx,g::r-x,g:users:" + std::string(c.permissions) + ",m::rwx,o::---").c_str());
        EXPECT_EQ(MaskOf(Security().ReadAccessList(folder), "users"), c.mask);
    }
    // rwx maps to its own full-control value, not to the union of the read, write and execute
    // bits.
    EXPECT_NE(kReadWrite | Host::kFileGenericExecute, Host::kFileAllAccess);
}

TEST_F(SecurityServiceTest, TheMaskLimitsTheGroupClassButNotOwnerOrOthers) {
    const fs::path folder = Folder("masked");
    // For example, g::rwx under m::r-x yields r-x, but o::rwx keeps full access because the mask
    // does not apply to others.
    SetAcl(folder, "u::rwx,g::rwx,g:users:rwx,m::r-x,o::rwx");
    const auto list = Security().ReadAccessList(folder);
    ASSERT_EQ(list.size(), 4U);                    // the mask is no entry of its own
    EXPECT_EQ(list[0].mask, Host::kFileAllAccess); // owner
    EXPECT_EQ(list[1].mask, kReadExecute);         // owning group
    EXPECT_EQ(list[2], (AccessEntry{"users", kReadExecute, AccessEntry::Type::Allow}));
    EXPECT_EQ(list[3], (AccessEntry{"Everyone", Host::kFileAllAccess, AccessEntry::Type::Allow}));
}

TEST_F(SecurityServiceTest, AnIdWithoutANameHasNoAccountAndKeepsItsPlace) {
    const fs::path folder = Folder("orphans");
    const unsigned group = UnnamedId([](unsigned id) { return ::getgrgid(id); });
    const unsigned user = UnnamedId([](unsigned id) { return ::getpwuid(id); });
    // A uid of -1 leaves the owner alone and changes only the group, which gets an id with no
    // name.
    ASSERT_EQ(::chown(folder.c_str(), static_cast<uid_t>(-1), group), 0);
    SetAcl(folder, ("u::rwx,u:" + std::to_string(user) + ":r--,g::r-x,g:users:rwx,m::rwx,o::r-x").c_str());
    const auto list = Security().ReadAccessList(folder);
    ASSERT_EQ(list.size(), 5U);
    EXPECT_EQ(list[0].account, Owner());
    EXPECT_EQ(list[1].account, std::nullopt); // the named user
    EXPECT_EQ(list[1].mask, Host::kFileGenericRead);
    EXPECT_EQ(list[2].account, std::nullopt); // the owning group
    EXPECT_EQ(list[3].account, "users");
    EXPECT_EQ(list[4].account, "Everyone");
}

TEST_F(SecurityServiceTest, TheGrantGivesFullControlAndNewFilesAndFoldersInheritIt) {
    const fs::path folder = Folder("granted");
    SetAcl(folder, "u::rwx,g::r-x,g:users:r--,m::r--,o::r-x");
    Security().GrantFullControl(folder, "users");
    const auto list = Security().ReadAccessList(folder);
    EXPECT_EQ(MaskOf(list, "users"), Host::kFileAllAccess);
    // Widening the mask gives the owning group nothing: it keeps what the old
    // mask let it have.
    ASSERT_EQ(list.size(), 4U);
    EXPECT_EQ(list[1].mask, Host::kFileGenericRead);

    // The file is requested with mode 0666, so the inherited users rwx is cut to rw- by the new
    // mask and read back as kReadWrite.
    std::ofstream(folder / "file.txt") << "x"; // made with mode 0666
    EXPECT_EQ(MaskOf(Security().ReadAccessList(folder / "file.txt"), "users"), kReadWrite);
    fs::create_directory(folder / "sub");
    // A folder is requested with 0777, so the inherited rwx stays full control.
    EXPECT_EQ(MaskOf(Security().ReadAccessList(folder / "sub"), "users"), Host::kFileAllAccess);

    // A second grant changes nothing.
    Security().GrantFullControl(folder, "users");
    EXPECT_EQ(Security().ReadAccessList(folder), list);
}

// The grant widens the mask for its own entry only: every other entry of the
// group class keeps the rights it had through the old mask, in the access and
// the default list alike.
TEST_F(SecurityServiceTest, TheGrantChangesOnlyTheEntryItNames) {
    const fs::path folder = Folder("masked");
    // Under m::r-x the named user's rwx takes effect as r-x and the named group's rw- as r--.
    const char* const acl = "u::rwx,u:65534:rwx,g::rwx,g:65534:rw-,m::r-x,o::---";
    SetAcl(folder, acl);
    SetAcl(folder, acl, ACL_TYPE_DEFAULT);
    const auto before = Security().ReadAccessList(folder);
    Security().GrantFullControl(folder, "users");
    auto after = Security().ReadAccessList(folder);
    EXPECT_EQ(MaskOf(after, "users"), Host::kFileAllAccess);
    // With the granted entry removed, every other entry must match the list from before the grant.
    std::erase_if(after, [](const AccessEntry& entry) { return entry.account == "users"; });
    EXPECT_EQ(after, before);
    // What is made inside inherits the same: the named user may not write.
    fs::create_directory(folder / "sub");
    const auto inherited = Security().ReadAccessList(folder / "sub");
    // When uid 65534 has no name, there is no account to look up and the check is skipped.
    const std::string nobody = ::getpwuid(65534) != nullptr ? ::getpwuid(65534)->pw_name : "";
    if (!nobody.empty()) {
        EXPECT_EQ(MaskOf(inherited, nobody), kReadExecute);
    }
    EXPECT_EQ(MaskOf(inherited, "users"), Host::kFileAllAccess);
}

TEST_F(SecurityServiceTest, TheGrantKeepsAnExistingDefaultAcl) {
    const fs::path folder = Folder("inheriting");
    // Only the default list is set, and it has o::---, so new subfolders give Everyone no rights
    // and carry an extra named entry for uid 0.
    SetAcl(folder, "u::rwx,g::r-x,u:0:rwx,m::rwx,o::---", ACL_TYPE_DEFAULT);
    Security().GrantFullControl(folder, "users");
    fs::create_directory(folder / "sub");
    const auto list = Security().ReadAccessList(folder / "sub");
    EXPECT_EQ(MaskOf(list, "users"), Host::kFileAllAccess);
    EXPECT_EQ(MaskOf(list, "Everyone"), 0U);
    EXPECT_EQ(list.size(), 5U); // owner, root, owning group, users, Everyone
}

TEST_F(SecurityServiceTest, AFileIsGrantedWithoutADefaultAcl) {
    const fs::path file = m_prefix.Path() / "plain.txt";
    std::ofstream(file) << "x";
    // A file cannot carry a default list, so the grant can change only its access list here.
    Security().GrantFullControl(file, "users");
    EXPECT_EQ(MaskOf(Security().ReadAccessList(file), "users"), Host::kFileAllAccess);
}

TEST_F(SecurityServiceTest, FailuresAreHostErrors) {
    const fs::path folder = Folder("failures");
    struct Case {
        const char* name;
        fs::path path;
        const char* account;
        HostErrorKind kind;
        const char* says;
    };
    // procfs keeps no ACLs.
    const std::vector<Case> cases{
        {"missing", m_prefix.Path() / "missing", "users", HostErrorKind::NotFound, "missing"},
        {"no ACLs", "/proc/self", "users", HostErrorKind::IoFailure, "has no access lists"},
        {"unknown account", folder, "no-such-account-here", HostErrorKind::NotFound, "no account named"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            Security().GrantFullControl(c.path, c.account);
            // Reached only when GrantFullControl returned without throwing.
            ADD_FAILURE() << "the grant succeeded";
        } catch (const HostError& error) {
            EXPECT_EQ(error.Kind(), c.kind);
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
        }
        // The unknown-account case uses a readable folder, so reading its list is expected to
        // throw only for the bad paths.
        if (std::string(c.account) == "users") {
            EXPECT_THROW(Security().ReadAccessList(c.path), HostError);
        }
    }
}

} // namespace
