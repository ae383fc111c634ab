/*
 * Tests VistaUtility. IsWinVistaOrNewer means platform 2 with major 6 or more. The shutdown-block
 * and away-mode wrappers answer no before Vista, when USER32 lacks their entry points, or when
 * given null arguments. The content-protection query is true only for the test component answer
 * "0". Where kPinsSetHostFacts holds, machine.toml pins both the version and which entry points
 * exist; elsewhere both are the system's, and the tests that need pins skip. The fixture resets
 * the version cache and clears the test component answer.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "Standard/VistaUtility.h"
#include "host/SystemInfo.h"
#include "host/User32.h"
#include "platform/VersionCache.h"
#include "support/TestPrefix.h"
// Per platform, chosen by the include path: support/linux or support/windows.
#include "TestComponent.h"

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
constexpr const char* kSystemVersion = "the version is the system's here (RtlGetVersion), not a pinned one";

HWND someWindow() { return reinterpret_cast<HWND>(std::uintptr_t{0x1234}); }

// Where pins do not set them (Windows), the entry points are those of the
// USER32 the process has loaded.
bool anyEntryPoint() {
    const auto entries = System::Host::FindUser32EntryPoints();
    return entries.ShutdownBlockReasonCreate != nullptr || entries.ShutdownBlockReasonDestroy != nullptr ||
           entries.RegisterPowerSettingNotification != nullptr ||
           entries.UnregisterPowerSettingNotification != nullptr;
}

bool everyEntryPoint() {
    const auto entries = System::Host::FindUser32EntryPoints();
    return entries.ShutdownBlockReasonCreate != nullptr && entries.ShutdownBlockReasonDestroy != nullptr &&
           entries.RegisterPowerSettingNotification != nullptr &&
           entries.UnregisterPowerSettingNotification != nullptr;
}

class VistaUtilityTest : public Testing::PrefixTest {
protected:
    void SetUp() override { Standard::ResetOsVersionCache(); }
    void TearDown() override {
        Standard::ResetOsVersionCache();
        Testing::SetTestComponentAnswer(nullptr);
    }

    // The cache is reset after writing so the next call reads these pins;
    // VersionIsReadOncePerProcess writes without a reset to show the old version is kept.
    void Pin(const std::string& toml) {
        m_prefix.WriteFile("machine.toml", toml);
        Standard::ResetOsVersionCache();
    }

    // The class the content-protection check activates.
    static constexpr std::u16string_view kSlmCheckClass = u"{ED4A3480-A327-48CB-A1CF-FBCAEEC7E70D}";
};

TEST_F(VistaUtilityTest, VistaMeansNtSixOrLater) {
    if (!Testing::kPinsSetHostFacts) {
        GTEST_SKIP() << kSystemVersion;
    }
    struct Case {
        const char* pins;
        bool vista;
    };
    // Empty pins count as Vista; platform 1 is not Vista even at major 10; the largest 32-bit
    // major still counts.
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

TEST_F(VistaUtilityTest, TheHostsOwnVersionDecides) {
    const auto version = System::Host::GetOsVersion();
    ASSERT_TRUE(version.has_value());
    // The same rule against the host's own version, whether pinned or the system's.
    EXPECT_EQ(VistaUtility::IsWinVistaOrNewer(), version->platform == 2 && version->major >= 6);
}

TEST_F(VistaUtilityTest, VersionIsReadOncePerProcess) {
    if (!Testing::kPinsSetHostFacts) {
        GTEST_SKIP() << kSystemVersion;
    }
    Pin("[os]\nmajor = 5\n");
    EXPECT_FALSE(VistaUtility::IsWinVistaOrNewer());
    m_prefix.WriteFile("machine.toml", "[os]\nmajor = 10\n");
    EXPECT_FALSE(VistaUtility::IsWinVistaOrNewer());
    Standard::ResetOsVersionCache();
    EXPECT_TRUE(VistaUtility::IsWinVistaOrNewer());
}

TEST_F(VistaUtilityTest, BeforeVistaEverythingButTheComponentQueryAnswersNo) {
    if (!Testing::kPinsSetHostFacts) {
        GTEST_SKIP() << kSystemVersion << ", and that is Vista or later";
    }
    // Every entry point exists but major is 5, so a no below comes from the version check alone.
    Pin(std::string("[os]\nplatform = 2\nmajor = 5\n") + kEveryEntryPoint);
    const Testing::ComponentApartment apartment;
    const Testing::RegisteredTestComponent component(kSlmCheckClass);
    // Answer "0" makes the query true, as the cases at the end show; the query is not gated on the
    // version.
    Testing::SetTestComponentAnswer("0");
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
    // Pin still runs first; it has no effect on the entry points where pins do not set them.
    if (!Testing::kPinsSetHostFacts && anyEntryPoint()) {
        GTEST_SKIP() << "the entry points are those of the USER32 this process has loaded, and it has them";
    }
    int recipient = 0;
    // With no [os] section the version counts as Vista, so each no below comes from the missing
    // entry points.
    EXPECT_TRUE(VistaUtility::IsWinVistaOrNewer());
    EXPECT_FALSE(VistaUtility::ShutdownBlockReasonCreate(someWindow(), u"Recording"));
    EXPECT_FALSE(VistaUtility::ShutdownBlockReasonDestroy(someWindow()));
    EXPECT_EQ(VistaUtility::RegisterAwayModeNotification(&recipient, 0), nullptr);
    EXPECT_FALSE(VistaUtility::UnregisterAwayModeNotification(&recipient));
}

TEST_F(VistaUtilityTest, AwayModeRegistrationWhereTheEntryPointsExist) {
    Pin(kEveryEntryPoint);
    if (!Testing::kPinsSetHostFacts && !everyEntryPoint()) {
        GTEST_SKIP() << "this process has no USER32 with the entry points loaded";
    }
    int recipient = 0;
    void* handle = VistaUtility::RegisterAwayModeNotification(&recipient, 0);
    ASSERT_NE(handle, nullptr);
    // A null handle is refused even though a real registration exists.
    EXPECT_FALSE(VistaUtility::UnregisterAwayModeNotification(nullptr));
    EXPECT_TRUE(VistaUtility::UnregisterAwayModeNotification(handle));
    // A handle already unregistered must not unregister again, except under Wine, which is skipped
    // below.
    const bool again = VistaUtility::UnregisterAwayModeNotification(handle);
    if (again && Testing::UnderWine()) {
        GTEST_SKIP() << "Wine's RegisterPowerSettingNotification answered " << handle
                     << ", and its UnregisterPowerSettingNotification answers TRUE for that handle a second "
                        "time, after it was unregistered";
    }
    EXPECT_FALSE(again);
}

TEST_F(VistaUtilityTest, ShutdownBlockReasonNeedsAWindowAndAReason) {
    Pin(kEveryEntryPoint);
    // Even with every entry point present, a null window or a null reason is refused.
    EXPECT_FALSE(VistaUtility::ShutdownBlockReasonCreate(nullptr, u"Recording"));
    EXPECT_FALSE(VistaUtility::ShutdownBlockReasonCreate(someWindow(), nullptr));
    EXPECT_FALSE(VistaUtility::ShutdownBlockReasonDestroy(nullptr));
}

TEST_F(VistaUtilityTest, ComponentQueryIsTrueOnlyForSOk) {
    const Testing::ComponentApartment apartment;
    // Removing the registration first makes the query run with no class present, which must answer
    // false.
    Testing::RegisteredTestComponent::Remove(kSlmCheckClass);
    EXPECT_FALSE(VistaUtility::IsAdministratorPrivilegeRequiredForSlm()); // nothing registered
    const Testing::RegisteredTestComponent component(kSlmCheckClass);
    struct Case {
        const char* answer;
        bool expected;
    };
    // Only "0" yields true; "1" and a failing component both yield false.
    const Case cases[] = {{"0", true}, {"1", false}, {"fail", false}};
    for (const auto& c : cases) {
        Testing::SetTestComponentAnswer(c.answer);
        EXPECT_EQ(VistaUtility::IsAdministratorPrivilegeRequiredForSlm(), c.expected) << c.answer;
    }
}

} // namespace
