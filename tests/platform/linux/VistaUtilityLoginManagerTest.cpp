/*
 * Checks that a shutdown block reason on Linux is made and released only where the login manager
 * can be reached, and that a null window or a null reason is refused whatever the host. The pins
 * enable the user32 functions and are read only after the version cache is reset.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "Standard/VistaUtility.h"
#include "host/linux/Logind.h"
#include "platform/VersionCache.h"
#include "support/TestPrefix.h"

namespace {

using namespace Halden::Qm;
using Standard::VistaUtility;
using System::Win32::HWND;

// The shutdown block on Linux is an inhibitor lock of the login manager.
class VistaUtilityLoginManagerTest : public Testing::PrefixTest {
protected:
    // The version cache is cleared on both sides of each test, so pins read by one test never
    // carry into the next.
    void SetUp() override { Standard::ResetOsVersionCache(); }
    void TearDown() override { Standard::ResetOsVersionCache(); }
};

// Any non-null handle serves here.
HWND someWindow() { return reinterpret_cast<HWND>(std::uintptr_t{0x1234}); }

TEST_F(VistaUtilityLoginManagerTest, ShutdownBlockReasonNeedsTheLoginManager) {
    m_prefix.WriteFile("machine.toml", "[user32]\nShutdownBlockReasonCreate = true\n"
                                       "ShutdownBlockReasonDestroy = true\n"
                                       "RegisterPowerSettingNotification = true\n"
                                       "UnregisterPowerSettingNotification = true\n");
    // The pin file was just written, so the cache is cleared again for the next calls to read it.
    Standard::ResetOsVersionCache();
    EXPECT_FALSE(VistaUtility::ShutdownBlockReasonCreate(nullptr, u"Recording"));
    EXPECT_FALSE(VistaUtility::ShutdownBlockReasonCreate(someWindow(), nullptr));
    // Where the login manager answers, the block is a real inhibitor lock.
    const bool loginManager = System::Host::IsLoginManagerReachable();
    EXPECT_EQ(VistaUtility::ShutdownBlockReasonCreate(someWindow(), u"Recording"), loginManager);
    EXPECT_EQ(VistaUtility::ShutdownBlockReasonDestroy(someWindow()), loginManager);
    // The block is gone after the first destroy, or was never made, so a second destroy fails on
    // any host.
    EXPECT_FALSE(VistaUtility::ShutdownBlockReasonDestroy(someWindow()));
}

} // namespace
