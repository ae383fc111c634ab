/*
 * Tests the host account functions under a test prefix, whose machine.toml can pin their answers.
 * LocalAccountPrivilege answers for this computer's accounts and gives nullopt for unknown names
 * and for other machines. Boolean pins in the [account] table override it. Domain groups come
 * through DomainControllers and UserGroups, where a domain_admin pin replaces the lookup.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

#include "host/Accounts.h"
#include "support/TestPrefix.h"

namespace {

using namespace Halden::Qm::System::Host;
using AccountsTest = Halden::Qm::Testing::PrefixTest;

TEST_F(AccountsTest, LocalAccountsComeFromTheLocalAccountFile) {
    const std::string computer = ComputerName();
    EXPECT_EQ(LocalAccountPrivilege(computer, "root"), AccountPrivilege::Administrator);
    EXPECT_EQ(LocalAccountPrivilege(computer, "nobody"), AccountPrivilege::User);
    EXPECT_EQ(LocalAccountPrivilege(computer, "no-such-account-here"), std::nullopt);
    EXPECT_EQ(LocalAccountPrivilege(computer, ""), std::nullopt);
    // Only this machine's accounts are local.
    EXPECT_EQ(LocalAccountPrivilege("another-machine." + computer, "root"), std::nullopt);
}

TEST_F(AccountsTest, PinsMakeTheUserALocalAccountWithThatAnswer) {
    m_prefix.WriteFile("machine.toml", "[account]\nadministrator = false\n");
    EXPECT_EQ(LocalAccountPrivilege(ComputerName(), "root"), AccountPrivilege::User);
    m_prefix.WriteFile("machine.toml", "[account]\nadministrator = true\n");
    // With the pin true, even an account that does not exist counts as a local administrator.
    EXPECT_EQ(LocalAccountPrivilege(ComputerName(), "no-such-account-here"), AccountPrivilege::Administrator);
    m_prefix.WriteFile("machine.toml", "[account]\nadministrator = 1\n");
    // A value of 1 is not a boolean pin, and root then gets no answer at all.
    EXPECT_EQ(LocalAccountPrivilege(ComputerName(), "root"), std::nullopt);
}

TEST_F(AccountsTest, TheNameServiceAnswersForTheDomain) {
    const auto controllers = DomainControllers();
    ASSERT_TRUE(controllers);
    // The test environment must offer exactly one controller.
    ASSERT_EQ(controllers->size(), 1U);
    const std::string& controller = controllers->front();

    const auto rootGroups = UserGroups(controller, "root");
    ASSERT_TRUE(rootGroups);
    EXPECT_NE(std::find(rootGroups->begin(), rootGroups->end(), "root"), rootGroups->end());
    EXPECT_EQ(UserGroups(controller, "no-such-account-here"), std::nullopt);
    // A server other than the listed controller gives no groups.
    EXPECT_EQ(UserGroups("another-server", "root"), std::nullopt);

    m_prefix.WriteFile("machine.toml", "[account]\ndomain_admin = true\n");
    // domain_admin = true makes any name a member of "Domain Admins" and nothing else.
    EXPECT_EQ(UserGroups(controller, "anyone"), std::vector<std::string>{"Domain Admins"});
    m_prefix.WriteFile("machine.toml", "[account]\ndomain_admin = false\n");
    // With the pin false, even root has an empty group list.
    EXPECT_EQ(UserGroups(controller, "root"), std::vector<std::string>{});
}

TEST_F(AccountsTest, CurrentUserIsTheEffectiveUser) {
    // The effective user decides the expected name: root when the euid is 0, otherwise any
    // non-empty name.
    if (geteuid() == 0) {
        EXPECT_EQ(CurrentUserName(), "root");
    } else {
        EXPECT_FALSE(CurrentUserName().empty());
    }
    EXPECT_FALSE(ComputerName().empty());
}

} // namespace
