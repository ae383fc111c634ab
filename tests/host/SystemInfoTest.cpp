/*
 * Checks that the OS version, machine model, password-on-resume policy and user32 capability table
 * are answered from the prefix's machine.toml pins, with built-in defaults where nothing is pinned
 * and a failed answer where a pin cannot be used. Each test rewrites machine.toml and asks again,
 * and the new answer already reflects the rewrite, so no query keeps what it read before.
 */
#include <gtest/gtest.h>

#include "host/SystemInfo.h"
#include "host/User32.h"
#include "support/TestPrefix.h"

namespace {

using namespace Halden::Qm::System::Host;
using SystemInfoTest = Halden::Qm::Testing::PrefixTest;

// Before any machine.toml is written, the version is the default: platform 2, version 10.0, build
// 19045.
TEST_F(SystemInfoTest, VersionDefaultsToNtTenAndFollowsThePins) {
    auto version = GetOsVersion();
    ASSERT_TRUE(version);
    EXPECT_EQ(version->platform, 2U);
    EXPECT_EQ(version->major, 10U);
    EXPECT_EQ(version->minor, 0U);
    EXPECT_EQ(version->build, 19045U);

    // All four keys are pinned here, so every field of the answer comes from the file rather than
    // from the default.
    m_prefix.WriteFile("machine.toml", "[os]\nplatform = 1\nmajor = 5\nminor = 1\nbuild = 2600\n");
    version = GetOsVersion();
    ASSERT_TRUE(version);
    EXPECT_EQ(version->platform, 1U);
    EXPECT_EQ(version->major, 5U);
    EXPECT_EQ(version->minor, 1U);
    EXPECT_EQ(version->build, 2600U);
}

TEST_F(SystemInfoTest, UnusablePinsGiveNoVersion) {
    // The pins fail in three ways: a negative number, 4294967296 (one past the largest 32-bit
    // unsigned value), and a string where a number belongs. Any one of them leaves the version
    // absent instead of falling back to the default.
    for (const char* pins : {"[os]\nmajor = -1\n", "[os]\nbuild = 4294967296\n", "[os]\nmajor = \"ten\"\n"}) {
        m_prefix.WriteFile("machine.toml", pins);
        EXPECT_FALSE(GetOsVersion()) << pins;
    }
}

TEST_F(SystemInfoTest, ModelAndPowerPolicyPins) {
    m_prefix.WriteFile("machine.toml",
                       "[machine]\nmodel = \"TRM-KD20 \\u00e9\"\n[power]\npassword_on_resume = true\n");
    std::optional<std::u16string> model;
    ASSERT_TRUE(QueryMachineModel(model));
    EXPECT_EQ(model, std::u16string(u"TRM-KD20 \u00e9"));
    EXPECT_EQ(IsPasswordOnResumeEnabled(), true);

    // An empty file pins nothing, and the unpinned policy reads as false, not as unknown.
    m_prefix.WriteFile("machine.toml", "");
    EXPECT_EQ(IsPasswordOnResumeEnabled(), false);

    // A model of the wrong type fails the model query and clears the optional, which still held
    // the earlier model. It also makes the power policy unknown (nullopt), although the file has
    // no power table at all.
    m_prefix.WriteFile("machine.toml", "[machine]\nmodel = 5\n");
    EXPECT_FALSE(QueryMachineModel(model));
    EXPECT_FALSE(model);
    EXPECT_EQ(IsPasswordOnResumeEnabled(), std::nullopt);
}

TEST_F(SystemInfoTest, CapabilityTableFollowsThePins) {
    m_prefix.WriteFile("machine.toml",
                       "[user32]\nShutdownBlockReasonCreate = true\nShutdownBlockReasonDestroy = false\n"
                       "RegisterPowerSettingNotification = true\n"
                       "UnregisterPowerSettingNotification = true\n");
    auto entries = FindUser32EntryPoints();
    EXPECT_NE(entries.ShutdownBlockReasonCreate, nullptr);
    EXPECT_EQ(entries.ShutdownBlockReasonDestroy, nullptr);
    EXPECT_NE(entries.RegisterPowerSettingNotification, nullptr);
    EXPECT_NE(entries.UnregisterPowerSettingNotification, nullptr);

    // Unpinned, the power-setting entry points are absent.
    m_prefix.WriteFile("machine.toml", "");
    entries = FindUser32EntryPoints();
    EXPECT_EQ(entries.RegisterPowerSettingNotification, nullptr);
    EXPECT_EQ(entries.UnregisterPowerSettingNotification, nullptr);

    // The key lacks its final "e", so nothing is pinned and both shutdown entries stay null.
    m_prefix.WriteFile("machine.toml", "[user32]\nShutdownBlockReasonCreat = true\n");
    entries = FindUser32EntryPoints();
    EXPECT_EQ(entries.ShutdownBlockReasonCreate, nullptr);
    EXPECT_EQ(entries.ShutdownBlockReasonDestroy, nullptr);
}

TEST_F(SystemInfoTest, PowerSettingRegistrationsAreTheirOwnHandles) {
    m_prefix.WriteFile("machine.toml", "[user32]\nRegisterPowerSettingNotification = true\n"
                                       "UnregisterPowerSettingNotification = true\n");
    const auto entries = FindUser32EntryPoints();
    // The setting's value is never inspected; the test compares only the handles that come back.
    const Guid setting{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    int recipient = 0;
    // Two registrations with the same recipient and setting still get distinct handles. A null
    // recipient gets no handle. Unregistering a handle returns 1 the first time and 0 the second,
    // and it does not touch the other handle.
    void* first = entries.RegisterPowerSettingNotification(&recipient, &setting, 0);
    void* second = entries.RegisterPowerSettingNotification(&recipient, &setting, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(entries.RegisterPowerSettingNotification(nullptr, &setting, 0), nullptr);
    EXPECT_EQ(entries.UnregisterPowerSettingNotification(first), 1);
    EXPECT_EQ(entries.UnregisterPowerSettingNotification(first), 0);
    EXPECT_EQ(entries.UnregisterPowerSettingNotification(second), 1);
}

} // namespace
