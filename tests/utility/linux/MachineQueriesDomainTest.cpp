#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Standard/IStandardUtility.h"
#include "support/ChildProcess.h"
#include "support/TestPrefix.h"

// The account queries for a user the local account file does not know: a
// Linux process that takes on such a user id.
namespace {

using namespace Halden::Qm;
using Standard::IStandardUtility;
using MachineQueriesDomainTest = Testing::PrefixTest;

TEST_F(MachineQueriesDomainTest, AnAccountThatIsNotLocalAsksTheDomain) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to take on a user id without a local account";
    }
    // The child reads the prefix as a user the local account file does not know.
    chmod(m_prefix.Path().c_str(), 0755);
    constexpr uid_t kUnknownUser = 54321;
    struct Case {
        const char* pins;
        int expected;
    };
    const Case cases[] = {
        {"[account]\ndomain_admin = true\n", 1},
        {"[account]\ndomain_admin = false\n", 0},
        {"", 0}, // the name service does not know the user either
    };
    for (const auto& c : cases) {
        m_prefix.WriteFile("machine.toml", c.pins);
        chmod((m_prefix.Path() / "machine.toml").c_str(), 0644);
        const int answer = Testing::RunInChild([] {
            if (setgroups(0, nullptr) != 0 || setgid(kUnknownUser) != 0 || setuid(kUnknownUser) != 0) {
                return 100;
            }
            IStandardUtility* utility = Standard::CreateStandardUtility();
            const bool administrator = utility->IsAdministratorAccount();
            Standard::DestroyStandardUtility(utility);
            return administrator ? 1 : 0;
        });
        EXPECT_EQ(answer, c.expected) << c.pins;
    }
}

} // namespace
