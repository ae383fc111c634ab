/*
 * Checks how IsTokenElevated decides. A [token] elevated pin wins; without one, the owner of the
 * prefix, and later of the machine hive, counts as elevated. The root-only test forks a child that
 * drops to the nobody user and reports the answer as its exit code.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "host/RegistryHive.h"
#include "host/Token.h"
#include "support/ChildProcess.h"
#include "support/TestPrefix.h"

namespace {

using Halden::Qm::System::Host::IsTokenElevated;
using Halden::Qm::System::Host::RegistryHive;
using Halden::Qm::Testing::BecomeNobody;
using Halden::Qm::Testing::RunInChild;
using TokenTest = Halden::Qm::Testing::PrefixTest;

TEST_F(TokenTest, ThePinDecides) {
    m_prefix.WriteFile("machine.toml", "[token]\nelevated = false\n");
    EXPECT_FALSE(IsTokenElevated());
    m_prefix.WriteFile("machine.toml", "[token]\nelevated = true\n");
    EXPECT_TRUE(IsTokenElevated());
}

TEST_F(TokenTest, TheOwnerOfThePrefixOrHiveIsElevated) {
    // This process made the prefix (and then the hive), so it administers it.
    EXPECT_TRUE(IsTokenElevated());
    RegistryHive::OpenMachine(true)->CreateKey(u"Software");
    EXPECT_TRUE(IsTokenElevated());
}

TEST_F(TokenTest, AnotherUserIsNotElevatedUnlessThePinSaysSo) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    // Opens the prefix so that the other user can reach machine.toml and the hive inside it.
    std::filesystem::permissions(m_prefix.Path(), std::filesystem::perms(0755));
    const auto asNobody = [] {
        // The exit code is 1 for elevated, 0 for not elevated, and 10 if the child could not
        // change user.
        return RunInChild([] { return BecomeNobody() ? (IsTokenElevated() ? 1 : 0) : 10; });
    };
    EXPECT_EQ(asNobody(), 0); // before the hive exists: the prefix's owner decides
    RegistryHive::OpenMachine(true)->CreateKey(u"Software");
    EXPECT_EQ(asNobody(), 0);
    m_prefix.WriteFile("machine.toml", "[token]\nelevated = true\n");
    // Makes the pin readable by the other user; only then does the pin decide the answer.
    std::filesystem::permissions(m_prefix.Path() / "machine.toml", std::filesystem::perms(0644));
    EXPECT_EQ(asNobody(), 1);
}

} // namespace
