#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Standard/VistaUtility.h"
#include "System/String.h"
#include "host/RegistryHive.h"
#include "host/linux/Logind.h"
#include "platform/VersionCache.h"
#include "support/TestPrefix.h"

namespace {

using namespace Halden::Qm;
using Standard::VistaUtility;
using System::Win32::HWND;

constexpr const char* kEveryEntryPoint = "[user32]\nShutdownBlockReasonCreate = true\n"
                                         "ShutdownBlockReasonDestroy = true\n"
                                         "RegisterPowerSettingNotification = true\n"
                                         "UnregisterPowerSettingNotification = true\n";
constexpr const char* kNoEntryPoint = "[user32]\nShutdownBlockReasonCreate = false\n"
                                      "ShutdownBlockReasonDestroy = false\n"
                                      "RegisterPowerSettingNotification = false\n"
                                      "UnregisterPowerSettingNotification = false\n";

HWND someWindow() { return reinterpret_cast<HWND>(std::uintptr_t{0x1234}); }

class VistaUtilityTest : public Testing::PrefixTest {
protected:
    void SetUp() override { Standard::ResetOsVersionCache(); }
    void TearDown() override {
        Standard::ResetOsVersionCache();
        unsetenv("STANDARD_TEST_COMPONENT_ANSWER");
    }

    void Pin(const std::string& toml) {
        m_prefix.WriteFile("machine.toml", toml);
        Standard::ResetOsVersionCache();
    }

    static void RegisterTestComponent() {
        System::Host::RegistryHive::OpenMachine(true)->SetValue(
            u"Software\\Classes\\CLSID\\{ED4A3480-A327-48CB-A1CF-FBCAEEC7E70D}\\InprocServer32", u"",
            System::String::FromUtf8(TEST_COMPONENT_MODULE).Str());
    }
};

TEST_F(VistaUtilityTest, VistaMeansNtSixOrLater) {
    struct Case {
        const char* pins;
        bool vista;
    };
    const Case cases[] = {
        {"", true},
        {"[os]\nmajor = 6\nminor = 0\n", true},
        {"[os]\nmajor = 5\nminor = 2\n", false},
        {"[os]\nplatform = 1\nmajor = 10\n", false},
        {"[os]\nmajor = 4294967295\n", true},
        {"[os]\nmajr = 6\n", false}, // an unreadable file answers zeros
    };
    for (const auto& c : cases) {
        Pin(c.pins);
        EXPECT_EQ(VistaUtility::IsWinVistaOrNewer(), c.vista) << c.pins;
    }
}

TEST_F(VistaUtilityTest, VersionIsReadOncePerProcess) {
    Pin("[os]\nmajor = 5\n");
    EXPECT_FALSE(VistaUtility::IsWinVistaOrNewer());
    m_prefix.WriteFile("machine.toml", "[os]\nmajor = 10\n");
    EXPECT_FALSE(VistaUtility::IsWinVistaOrNewer());
    Standard::ResetOsVersionCache();
    EXPECT_TRUE(VistaUtility::IsWinVistaOrNewer());
}

TEST_F(VistaUtilityTest, BeforeVistaEverythingButTheComponentQueryAnswersNo) {
    Pin(std::string("[os]\nplatform = 2\nmajor = 5\n") + kEveryEntryPoint);
    RegisterTestComponent();
    setenv("STANDARD_TEST_COMPONENT_ANSWER", "0", 1);
    int recipient = 0;
    EXPECT_FALSE(VistaUtility::IsWinVistaOrNewer());
    EXPECT_FALSE(VistaUtility::ShutdownBlockReasonCreate(someWindow(), u"Recording"));
    EXPECT_FALSE(VistaUtility::ShutdownBlockReasonDestroy(someWindow()));
    EXPECT_EQ(VistaUtility::RegisterAwayModeNotification(&recipient, 0), nullptr);
    EXPECT_FALSE(VistaUtility::UnregisterAwayModeNotification(&recipient));
    EXPECT_TRUE(VistaUtility::IsAdministratorPrivilegeRequiredForSlm());
}

TEST_F(VistaUtilityTest, MissingEntryPointsAnswerNo) {
    Pin(kNoEntryPoint);
    int recipient = 0;
    EXPECT_TRUE(VistaUtility::IsWinVistaOrNewer());
    EXPECT_FALSE(VistaUtility::ShutdownBlockReasonCreate(someWindow(), u"Recording"));
    EXPECT_FALSE(VistaUtility::ShutdownBlockReasonDestroy(someWindow()));
    EXPECT_EQ(VistaUtility::RegisterAwayModeNotification(&recipient, 0), nullptr);
    EXPECT_FALSE(VistaUtility::UnregisterAwayModeNotification(&recipient));
}

TEST_F(VistaUtilityTest, AwayModeRegistrationWhereTheEntryPointsExist) {
    Pin(kEveryEntryPoint);
    int recipient = 0;
    void* handle = VistaUtility::RegisterAwayModeNotification(&recipient, 0);
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(VistaUtility::UnregisterAwayModeNotification(handle));
    EXPECT_FALSE(VistaUtility::UnregisterAwayModeNotification(handle));
    EXPECT_FALSE(VistaUtility::UnregisterAwayModeNotification(nullptr));
}

TEST_F(VistaUtilityTest, ShutdownBlockReasonNeedsTheLoginManager) {
    Pin(kEveryEntryPoint);
    EXPECT_FALSE(VistaUtility::ShutdownBlockReasonCreate(nullptr, u"Recording"));
    EXPECT_FALSE(VistaUtility::ShutdownBlockReasonCreate(someWindow(), nullptr));
    // Where the login manager answers, the block is a real inhibitor lock.
    const bool loginManager = System::Host::IsLoginManagerReachable();
    EXPECT_EQ(VistaUtility::ShutdownBlockReasonCreate(someWindow(), u"Recording"), loginManager);
    EXPECT_EQ(VistaUtility::ShutdownBlockReasonDestroy(someWindow()), loginManager);
    EXPECT_FALSE(VistaUtility::ShutdownBlockReasonDestroy(someWindow()));
}

TEST_F(VistaUtilityTest, ComponentQueryIsTrueOnlyForSOk) {
    EXPECT_FALSE(VistaUtility::IsAdministratorPrivilegeRequiredForSlm()); // nothing registered
    RegisterTestComponent();
    struct Case {
        const char* answer;
        bool expected;
    };
    const Case cases[] = {{"0", true}, {"1", false}, {"fail", false}};
    for (const auto& c : cases) {
        setenv("STANDARD_TEST_COMPONENT_ANSWER", c.answer, 1);
        EXPECT_EQ(VistaUtility::IsAdministratorPrivilegeRequiredForSlm(), c.expected) << c.answer;
    }
}

} // namespace
