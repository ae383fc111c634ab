/*
 * Exercises the standard configuration's number and feature reads against the machine hive of a
 * test prefix. Each test gets a fresh configuration object, with the OS version cache cleared on
 * both sides. It writes values or marker values straight into the hive through RegistryHive and
 * reads them back through IStandardConfiguration. Absent values must surface as IOException with
 * code 1 and context 0, which thrownBy flattens so that tables of calls can be checked alike. KWT
 * gets its own table, since two marker values in other keys can decide it before its number is
 * consulted.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Standard/IStandardConfiguration.h"
#include "System/Exception.h"
#include "host/RegistryHive.h"
#include "platform/VersionCache.h"
#include "support/HostFacts.h"
#include "support/TestPrefix.h"

namespace {

using namespace Halden::Qm;
using System::String;
using System::Host::RegistryHive;

const std::u16string kConfigurationKey =
    u"Software\\Halden Corporation\\Lumen Entertainment\\1.0\\System\\StandardConfiguration";
const std::u16string kFirstMarker = u"SOFTWARE\\Halden Corporation\\Corvid Utilities\\Install";
const std::u16string kSecondMarker = u"SOFTWARE\\Halden Corporation\\Corvid Extensions\\RecPattern";

// What a configuration call threw, if anything.
struct Thrown {
    // Fields start at -1 so that a call that did not throw is told apart from one that threw code
    // or context 0.
    bool thrown = false;
    bool isIoException = false;
    std::int32_t code = -1;
    std::int32_t context = -1;
    std::int32_t fileNo = -1;
    std::string message;
};

// Records only a System::Exception; anything else propagates and fails the test. isIoException is
// true for an IOException that is not a FileNotFoundException.
Thrown thrownBy(const std::function<void()>& call) {
    Thrown result;
    try {
        call();
    } catch (const System::Exception& error) {
        result.thrown = true;
        result.isIoException = dynamic_cast<const System::IO::IOException*>(&error) != nullptr &&
                               dynamic_cast<const System::IO::FileNotFoundException*>(&error) == nullptr;
        result.code = error.GetCode();
        result.context = error.GetContext();
        result.fileNo = error.GetThrowFileNo();
        result.message = error.GetMessageW().ToUtf8();
    }
    return result;
}

// Pin compares its argument with kElevated by address, so callers must pass these constants
// themselves, not equal text.
constexpr const char* kLimited = "[token]\nelevated = false\n";
constexpr const char* kElevated = "[token]\nelevated = true\n";

class StandardConfigurationTest : public Testing::PrefixTest {
protected:
    // The cache is cleared before the configuration is created and again after it is destroyed, so
    // no test sees a token or version cached by an earlier one.
    void SetUp() override {
        Standard::ResetOsVersionCache();
        m_configuration = Standard::CreateStandardConfiguration();
    }
    void TearDown() override {
        Standard::DestroyStandardConfiguration(m_configuration);
        Standard::ResetOsVersionCache();
    }

    // Pins the token and says whether the library sees it so: on Windows the
    // token is the process's own whatever the pins say.
    bool Pin(const char* toml) {
        m_prefix.WriteFile("machine.toml", toml);
        // Cleared after the write so that the next read picks up the new machine.toml rather than
        // a cached token.
        Standard::ResetOsVersionCache();
        return Testing::HostFacts::Agree(Testing::HostFacts::IsTokenElevated(), toml == kElevated);
    }
    static void SetNumber(const std::u16string& name, std::uint32_t value) {
        RegistryHive::OpenMachine(true)->SetValue(kConfigurationKey, name, value);
    }
    // Both marker values are deleted first, so each case starts with neither and then gets exactly
    // the ones asked for.
    static void SetMarkers(bool first, bool second) {
        const auto machine = RegistryHive::OpenMachine(true);
        machine->DeleteValue(kFirstMarker, u"path-dll");
        machine->DeleteValue(kSecondMarker, u"installed");
        if (first) {
            machine->SetValue(kFirstMarker, u"path-dll", std::u16string(u"C:\\Corvid\\kwt.dll"));
        }
        if (second) {
            machine->SetValue(kSecondMarker, u"installed", std::u16string(u"1"));
        }
    }

    Standard::IStandardConfiguration* m_configuration = nullptr;
};

TEST_F(StandardConfigurationTest, NumbersAndFeaturesReadTheConfigurationKey) {
    SetNumber(u"iEPG", 1);
    SetNumber(u"OFF", 0);
    SetNumber(u"TV_UNKNOWN_CHANNEL_NAME_FORMAT", 200);
    SetNumber(u"HIGH", 0xFFFFFFFFU);
    // Each pass runs only when the host reads the token as pinned. Both 1 and 0xFFFFFFFF enable a
    // feature, and 0 disables it.
    for (const char* pins : {kLimited, kElevated}) {
        if (!Pin(pins)) {
            continue; // the other token: not this host's (Windows)
        }
        EXPECT_TRUE(m_configuration->IsFeatureEnabled(String(u"iEPG"))) << pins;
        EXPECT_TRUE(m_configuration->IsFeatureEnabled(String(u"IEPG"))) << "names compare without case";
        EXPECT_FALSE(m_configuration->IsFeatureEnabled(String(u"OFF")));
        EXPECT_TRUE(m_configuration->IsFeatureEnabled(String(u"HIGH")));
        // GetSettingValue and GetSettingNumber both return the stored number unchanged.
        EXPECT_EQ(m_configuration->GetSettingValue(String(u"TV_UNKNOWN_CHANNEL_NAME_FORMAT")), 200U);
        EXPECT_EQ(m_configuration->GetSettingNumber(String(u"TV_UNKNOWN_CHANNEL_NAME_FORMAT")), 200U);
        EXPECT_EQ(m_configuration->GetSettingNumber(String(u"HIGH")), 0xFFFFFFFFU);
        EXPECT_EQ(m_configuration->GetSettingValue(String(u"OFF")), 0U);
    }
}

TEST_F(StandardConfigurationTest, AnAbsentNumberThrowsCode1Context0FromTheConfigurationFile) {
    // Other and Text keep the key itself present, so these throws come from missing or non-number
    // values, not from a missing key.
    SetNumber(u"Other", 1);
    RegistryHive::OpenMachine(true)->SetValue(kConfigurationKey, u"Text", std::u16string(u"1"));
    const std::vector<std::function<void()>> calls{
        [&] { m_configuration->IsFeatureEnabled(String(u"Missing")); },
        [&] { m_configuration->IsFeatureEnabled(String(u"kwt")); },  // only "KWT" is the probe's
        [&] { m_configuration->IsFeatureEnabled(String(u"Text")); }, // a text is no number
        [&] { m_configuration->GetSettingValue(String(u"Missing")); },
        [&] { m_configuration->GetSettingNumber(String(u"Missing")); },
        [&] { m_configuration->GetSettingNumber(String(u"")); },
    };
    for (std::size_t index = 0; index < calls.size(); ++index) {
        const Thrown thrown = thrownBy(calls[index]);
        EXPECT_TRUE(thrown.thrown) << index;
        EXPECT_TRUE(thrown.isIoException) << index;
        EXPECT_EQ(thrown.code, 1) << index;
        EXPECT_EQ(thrown.context, 0) << index;
        // Every absent-number throw is registered against the same source file name.
        EXPECT_EQ(System::Exception::GetRegisteredFileName(thrown.fileNo).ToUtf8(),
                  ".\\StandardConfiguration.cpp");
    }
}

TEST_F(StandardConfigurationTest, AMissingConfigurationKeyIsAnAbsentNumber) {
    const Thrown thrown = thrownBy([&] { m_configuration->GetSettingValue(String(u"iEPG")); });
    EXPECT_TRUE(thrown.isIoException);
    EXPECT_EQ(thrown.code, 1);
    // Checked after the failed read, so a lookup must not leave the key behind.
    EXPECT_FALSE(RegistryHive::OpenMachine(false)->KeyExists(kConfigurationKey)) << "a read creates nothing";
}

TEST_F(StandardConfigurationTest, KwtProbe) {
    struct Case {
        bool firstMarker;
        bool secondMarker;
        std::optional<std::uint32_t> number;
        bool enabled;
    };
    // Both markers enable KWT even over a stored 0. With either marker missing, the number
    // decides, and an absent number gives false rather than a throw.
    const std::vector<Case> cases{
        {true, true, std::nullopt, true},
        {true, true, 0, true}, // both markers win over the number
        {true, false, std::nullopt, false},
        {false, true, 5, true}, // a marker missing: the number decides
        {false, true, 0, false},
        {false, false, std::nullopt, false},
        {true, false, 1, true},
    };
    for (const auto& c : cases) {
        SetMarkers(c.firstMarker, c.secondMarker);
        // The previous case's number is removed so that an absent number really is absent.
        RegistryHive::OpenMachine(true)->DeleteValue(kConfigurationKey, u"KWT");
        if (c.number) {
            SetNumber(u"KWT", *c.number);
        }
        EXPECT_EQ(m_configuration->IsFeatureEnabled(String(u"KWT")), c.enabled)
            << c.firstMarker << c.secondMarker << c.number.value_or(99);
    }
    // The markers count only for the exact name.
    SetMarkers(true, true);
    // With both markers set and no number, IsFeatureEnabled("Kwt") and GetSettingValue("KWT") both
    // throw as absent numbers. This shows that only the exact IsFeatureEnabled("KWT") call
    // consults the markers, even though ordinary names compare without case.
    RegistryHive::OpenMachine(true)->DeleteValue(kConfigurationKey, u"KWT");
    EXPECT_TRUE(thrownBy([&] { m_configuration->IsFeatureEnabled(String(u"Kwt")); }).thrown);
    EXPECT_TRUE(thrownBy([&] { m_configuration->GetSettingValue(String(u"KWT")); }).thrown);
}

} // namespace
