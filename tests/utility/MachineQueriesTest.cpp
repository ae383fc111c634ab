/*
 * Checks the machine queries of the standard utility: whether the process runs as administrator,
 * whether the account is an administrator's, whether a password is asked on resume, the model
 * prefix, and two configuration switches in the registry. Each test gets a fresh utility and a
 * cleared OS-version cache from the fixture. Pin writes machine.toml into the test prefix and
 * clears the cache again, so the next query rereads it. Where pins do not set host facts, PinFacts
 * instead installs a scoped token elevation and compares the system's real facts with the case.
 * Cases that ask for other facts are gathered and reported as a skip rather than failed.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Standard/IStandardUtility.h"
#include "host/RegistryHive.h"
#include "host/SystemInfo.h"
#include "platform/VersionCache.h"
#include "support/HostFacts.h"
#include "support/ScopedTokenElevation.h"
#include "support/TestPrefix.h"

namespace {

using namespace Halden::Qm;
using Standard::IStandardUtility;

// Registry path under the machine hive that holds the USE_REMOVABLE_HDD and USE_MONITOR values
// read by the configuration switch test.
const std::u16string kConfigurationKey =
    u"Software\\Halden Corporation\\Lumen Entertainment\\1.0\\System\\StandardConfiguration";

class MachineQueriesTest : public Testing::PrefixTest {
protected:
    // The version cache is reset before the utility is made, so a version read by an earlier test
    // cannot leak into this test's answers.
    void SetUp() override {
        Standard::ResetOsVersionCache();
        m_utility = Standard::CreateStandardUtility();
    }
    // The utility is released through the library's own function, and the cache is cleared again
    // so the next test starts empty; m_token, if set, is released with the fixture after this.
    void TearDown() override {
        Standard::DestroyStandardUtility(m_utility);
        Standard::ResetOsVersionCache();
    }

    // Overwrites machine.toml on every call; the reset afterwards is needed because a version
    // cached from the previous pins would otherwise still answer.
    void Pin(const std::string& toml) {
        m_prefix.WriteFile("machine.toml", toml);
        Standard::ResetOsVersionCache();
    }

    // Pins the facts and says whether the library sees them so. Where pins do
    // not set them (Windows) the test's environment answers the token; the
    // version, the account and the power policy stay the system's.
    bool PinFacts(const std::string& toml, bool elevated, bool nt, bool administrator, bool password) {
        Pin(toml);
        // With pins that set host facts, the pinned file is the whole answer, so every case can
        // run.
        if (Testing::kPinsSetHostFacts) {
            return true;
        }
        // The old elevation is released before the new one is made, so two scoped elevations never
        // overlap.
        m_token.reset();
        m_token = std::make_unique<Testing::ScopedTokenElevation>(elevated);
        // Only elevation can be set here; the case runs only if the system's platform, account and
        // power policy already match it, compared as the sentence Facts builds.
        return SystemFacts() == Facts(nt, administrator, password);
    }

    // The system's platform, account and power policy, as the cases name them.
    static std::string Facts(bool nt, bool administrator, bool password) {
        // One readable form serves both the comparison in PinFacts and the skip message; for
        // example (true, false, true) gives "NT, a user's account, a password on resume".
        return std::string(nt ? "NT" : "not NT") +
               (administrator ? ", an administrator's account" : ", a user's account") +
               (password ? ", a password on resume" : ", no password on resume");
    }
    // An unknown OS version counts as not NT, and an unanswered power policy counts as no password
    // on resume.
    static std::string SystemFacts() {
        const auto version = System::Host::GetOsVersion();
        return Facts(version && version->platform == Standard::kPlatformWin32Nt,
                     Testing::HostFacts::IsAdministratorAccount(),
                     System::Host::IsPasswordOnResumeEnabled().value_or(false));
    }

    // Made in SetUp and released only through DestroyStandardUtility in TearDown.
    IStandardUtility* m_utility = nullptr;
    std::unique_ptr<Testing::ScopedTokenElevation> m_token;
};

constexpr const char* kNoPins = "machine.toml is not read on Windows, where the system answers every fact";

TEST_F(MachineQueriesTest, AnswersFollowThePins) {
    // elevated is what the token pin sets; nt, administratorAccount and passwordOnResume are the
    // facts the case assumes; runningAsAdministrator is the expected answer.
    struct Case {
        const char* pins;
        bool elevated;
        bool nt;
        bool runningAsAdministrator;
        bool administratorAccount;
        bool passwordOnResume;
    };
    // Read together, the cases expect IsRunningAsAdministrator to be true only on NT with an
    // elevated token, whatever the account; the account answer follows [account] alone, and the
    // password answer follows [power], false when it is absent.
    const Case cases[] = {
        {"[token]\nelevated = true\n[account]\nadministrator = true\n", true, true, true, true, false},
        // A filtered administrator token: the account is an administrator's, the token is not.
        {"[token]\nelevated = false\n[account]\nadministrator = true\n", false, true, false, true, false},
        // Not NT: no token check at all.
        {"[token]\nelevated = true\n[os]\nplatform = 1\n[account]\nadministrator = true\n", true, false,
         false, true, false},
        // A local account without administrator rights never asks the domain.
        {"[account]\nadministrator = false\ndomain_admin = true\n[power]\npassword_on_resume = true\n", true,
         true, true, false, true},
        {"[power]\npassword_on_resume = false\n[account]\nadministrator = true\n", true, true, true, true,
         false},
        // A user's account, limited and elevated (Wine's process: in Administrators, its account a user's).
        {"[token]\nelevated = false\n[account]\nadministrator = false\n", false, true, false, false, false},
        {"[token]\nelevated = true\n[account]\nadministrator = false\n", true, true, true, false, false},
    };
    // notRun gathers the pins of cases that could not run, so a partial run still reports what it
    // did not check.
    std::string notRun;
    int run = 0;
    for (const auto& c : cases) {
        if (!PinFacts(c.pins, c.elevated, c.nt, c.administratorAccount, c.passwordOnResume)) {
            notRun += std::string("\n") + c.pins;
            continue;
        }
        ++run;
        EXPECT_EQ(m_utility->IsRunningAsAdministrator(), c.runningAsAdministrator) << c.pins;
        EXPECT_EQ(m_utility->IsAdministratorAccount(), c.administratorAccount) << c.pins;
        EXPECT_EQ(m_utility->IsPasswordOnResumeEnabled(), c.passwordOnResume) << c.pins;
    }
    // Skipping after the loop keeps the expectations of the cases that did run.
    if (!notRun.empty()) {
        GTEST_SKIP() << run << " cases ran; the system answers " << SystemFacts()
                     << ", and these pins ask otherwise:" << notRun;
    }
}

TEST_F(MachineQueriesTest, AnUnreadableMachineFileMakesEveryAnswerFalseWithoutThrowing) {
    if (!Testing::kPinsSetHostFacts) {
        GTEST_SKIP() << kNoPins;
    }
    // The misspelled key makes the file unreadable; every query, including the registry switches
    // and the model, is expected to answer false instead of throwing.
    Pin("[token]\nelevatd = true\n");
    EXPECT_FALSE(m_utility->IsRunningAsAdministrator());
    EXPECT_FALSE(m_utility->IsAdministratorAccount());
    EXPECT_FALSE(m_utility->IsPasswordOnResumeEnabled());
    EXPECT_FALSE(m_utility->IsRemovableHddUsed());
    EXPECT_FALSE(m_utility->IsMonitorUsed());
    EXPECT_FALSE(m_utility->IsTrmKdModel());
}

TEST_F(MachineQueriesTest, ModelPrefixIsComparedWithoutRegardToCase) {
    if (!Testing::kPinsSetHostFacts) {
        GTEST_SKIP() << kNoPins << " (the model is WMI's)";
    }
    struct Case {
        const char* model;
        bool expected;
    };
    // The match is a case-blind prefix test on "TRM-KD": shorter text, a leading character, or an
    // underscore in place of the hyphen fails, while any text after the prefix is allowed.
    const Case cases[] = {
        {"TRM-KD20", true}, {"trm-kd5", true}, {"TRM-KD", true},   {"Trm-Kd Special", true},
        {"TRM-K", false},   {"", false},       {"XTRM-KD", false}, {"TRM_KD20", false},
    };
    for (const auto& c : cases) {
        // The model is written as a quoted TOML string, and Pin resets the version cache so the
        // next query rereads the file.
        Pin(std::string("[machine]\nmodel = \"") + c.model + "\"\n");
        EXPECT_EQ(m_utility->IsTrmKdModel(), c.expected) << c.model;
    }
}

TEST_F(MachineQueriesTest, ConfigurationSwitchesReadTheStandardConfigurationKey) {
    // Both switches are read before anything is created, so an absent key must read as off.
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
    // Any nonzero DWORD turns a switch on (1, 7 and 0xFFFFFFFF all count); a string or binary
    // value turns it off, even when it holds 1.
    const Case cases[] = {
        {std::uint32_t{1}, std::uint32_t{0}, true, false},
        {std::uint32_t{0}, std::uint32_t{7}, false, true},
        {std::uint32_t{0xFFFFFFFF}, std::uint32_t{1}, true, true},
        // A value of another type is no number: the switch is off.
        {std::u16string(u"1"), std::vector<std::uint8_t>{1}, false, false},
    };
    for (const auto& c : cases) {
        // Each case overwrites both values in place, so no case depends on the one before it.
        machine->SetValue(kConfigurationKey, u"USE_REMOVABLE_HDD", c.removableHdd);
        machine->SetValue(kConfigurationKey, u"USE_MONITOR", c.monitor);
        EXPECT_EQ(m_utility->IsRemovableHddUsed(), c.removableHddUsed);
        EXPECT_EQ(m_utility->IsMonitorUsed(), c.monitorUsed);
    }
}

} // namespace
