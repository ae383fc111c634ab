#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "Standard/IStandardUtility.h"
#include "host/RegistryHive.h"
#include "platform/VersionCache.h"
#include "support/ChildProcess.h"
#include "support/TestPrefix.h"

namespace {

using namespace Halden::Qm;
using Standard::IStandardUtility;

const std::u16string kConfigurationKey =
    u"Software\\Halden Corporation\\Lumen Entertainment\\1.0\\System\\StandardConfiguration";

class MachineQueriesTest : public Testing::PrefixTest {
protected:
    void SetUp() override {
        Standard::ResetOsVersionCache();
        m_utility = Standard::CreateStandardUtility();
    }
    void TearDown() override {
        Standard::DestroyStandardUtility(m_utility);
        Standard::ResetOsVersionCache();
    }

    void Pin(const std::string& toml) {
        m_prefix.WriteFile("machine.toml", toml);
        Standard::ResetOsVersionCache();
    }

    IStandardUtility* m_utility = nullptr;
};

TEST_F(MachineQueriesTest, AnswersFollowThePins) {
    struct Case {
        const char* pins;
        bool runningAsAdministrator;
        bool administratorAccount;
        bool passwordOnResume;
    };
    const Case cases[] = {
        {"[token]\nelevated = true\n[account]\nadministrator = true\n", true, true, false},
        // A filtered administrator token: the account is an administrator's, the token is not.
        {"[token]\nelevated = false\n[account]\nadministrator = true\n", false, true, false},
        // Not NT: no token check at all.
        {"[token]\nelevated = true\n[os]\nplatform = 1\n[account]\nadministrator = true\n", false, true,
         false},
        // A local account without administrator rights never asks the domain.
        {"[account]\nadministrator = false\ndomain_admin = true\n[power]\npassword_on_resume = true\n", true,
         false, true},
        {"[power]\npassword_on_resume = false\n[account]\nadministrator = true\n", true, true, false},
    };
    for (const auto& c : cases) {
        Pin(c.pins);
        EXPECT_EQ(m_utility->IsRunningAsAdministrator(), c.runningAsAdministrator) << c.pins;
        EXPECT_EQ(m_utility->IsAdministratorAccount(), c.administratorAccount) << c.pins;
        EXPECT_EQ(m_utility->IsPasswordOnResumeEnabled(), c.passwordOnResume) << c.pins;
    }
}

TEST_F(MachineQueriesTest, AnUnreadableMachineFileMakesEveryAnswerFalseWithoutThrowing) {
    Pin("[token]\nelevatd = true\n");
    EXPECT_FALSE(m_utility->IsRunningAsAdministrator());
    EXPECT_FALSE(m_utility->IsAdministratorAccount());
    EXPECT_FALSE(m_utility->IsPasswordOnResumeEnabled());
    EXPECT_FALSE(m_utility->IsRemovableHddUsed());
    EXPECT_FALSE(m_utility->IsMonitorUsed());
    EXPECT_FALSE(m_utility->IsTrmKdModel());
}

TEST_F(MachineQueriesTest, ModelPrefixIsComparedWithoutRegardToCase) {
    struct Case {
        const char* model;
        bool expected;
    };
    const Case cases[] = {
        {"TRM-KD20", true}, {"trm-kd5", true}, {"TRM-KD", true},   {"Trm-Kd Special", true},
        {"TRM-K", false},   {"", false},       {"XTRM-KD", false}, {"TRM_KD20", false},
    };
    for (const auto& c : cases) {
        Pin(std::string("[machine]\nmodel = \"") + c.model + "\"\n");
        EXPECT_EQ(m_utility->IsTrmKdModel(), c.expected) << c.model;
    }
}

TEST_F(MachineQueriesTest, ConfigurationSwitchesReadTheStandardConfigurationKey) {
    EXPECT_FALSE(m_utility->IsRemovableHddUsed()); // no key at all
    EXPECT_FALSE(m_utility->IsMonitorUsed());

    const auto machine = System::Host::RegistryHive::OpenMachine(true);
    machine->CreateKey(kConfigurationKey);
    EXPECT_FALSE(m_utility->IsRemovableHddUsed()); // key without values

    struct Case {
        System::Host::RegistryData removableHdd;
        System::Host::RegistryData monitor;
        bool removableHddUsed;
        bool monitorUsed;
    };
    const Case cases[] = {
        {std::uint32_t{1}, std::uint32_t{0}, true, false},
        {std::uint32_t{0}, std::uint32_t{7}, false, true},
        {std::uint32_t{0xFFFFFFFF}, std::uint32_t{1}, true, true},
        // A value of another type is no number: the switch is off.
        {std::u16string(u"1"), std::vector<std::uint8_t>{1}, false, false},
    };
    for (const auto& c : cases) {
        machine->SetValue(kConfigurationKey, u"USE_REMOVABLE_HDD", c.removableHdd);
        machine->SetValue(kConfigurationKey, u"USE_MONITOR", c.monitor);
        EXPECT_EQ(m_utility->IsRemovableHddUsed(), c.removableHddUsed);
        EXPECT_EQ(m_utility->IsMonitorUsed(), c.monitorUsed);
    }
}

TEST_F(MachineQueriesTest, AnAccountThatIsNotLocalAsksTheDomain) {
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
