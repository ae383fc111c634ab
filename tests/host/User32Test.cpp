/*
 * Checks that the user32 lookup and the shutdown-block functions turn every host failure into an
 * empty table or a result of 0, never an escaping exception. FailingHost wraps the prefix's
 * environment and, while a ScopedEnvironment holds it, serves as the current environment. Each of
 * its function fields, when set, runs in place of one host service or ahead of it; when empty, the
 * wrapped environment answers.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <new>
#include <string>

#include "System/Exception.h"
#include "host/Environment.h"
#include "host/HostError.h"
#include "host/User32.h"
#include "support/TestPrefix.h"

namespace {

namespace Host = Halden::Qm::System::Host;
namespace System = Halden::Qm::System;
using System::Win32::HWND;

// Pins all four entry points, so that a null in the table can only come from the injected failure.
constexpr const char* kEveryEntryPoint = "[user32]\nShutdownBlockReasonCreate = true\n"
                                         "ShutdownBlockReasonDestroy = true\n"
                                         "RegisterPowerSettingNotification = true\n"
                                         "UnregisterPowerSettingNotification = true\n";

// A fixed non-null window value, so that every create and destroy in a test names the same window.
HWND someWindow() { return reinterpret_cast<HWND>(std::uintptr_t{0x5678}); }

bool noneFound(const Host::User32EntryPoints& entries) {
    return entries.ShutdownBlockReasonCreate == nullptr && entries.ShutdownBlockReasonDestroy == nullptr &&
           entries.RegisterPowerSettingNotification == nullptr &&
           entries.UnregisterPowerSettingNotification == nullptr;
}

// The test's environment with chosen services failing by a given throw.
class FailingHost final : public Host::EnvironmentWrapper {
public:
    using EnvironmentWrapper::EnvironmentWrapper;

    // The two void fields run before the delegated call and are meant to throw; if one returns
    // normally, the wrapped environment still answers.
    std::function<void()> failConfiguration;
    std::function<void()> failLoginManager;
    // Unlike the others, this field replaces the lock outright: its return value, a descriptor or
    // -1, is what the caller receives.
    std::function<int()> shutdownLock;

    std::shared_ptr<const Host::MachineConfig> MachineConfiguration() override {
        if (failConfiguration) {
            failConfiguration();
        }
        return EnvironmentWrapper::MachineConfiguration();
    }
    bool IsLoginManagerReachable() override {
        if (failLoginManager) {
            failLoginManager();
        }
        return EnvironmentWrapper::IsLoginManagerReachable();
    }
    int TakeShutdownDelayLock(std::string_view who, std::string_view why) override {
        return shutdownLock ? shutdownLock() : EnvironmentWrapper::TakeShutdownDelayLock(who, why);
    }
};

using User32Test = Halden::Qm::Testing::PrefixTest;

// The lookup is noexcept: a failure under it, of either exception family,
// means no entry points. It once caught only System exceptions, and a
// HostError from machine.toml ended the process.
TEST_F(User32Test, AFailingHostOffersNoEntryPoints) {
    struct Case {
        const char* name;
        const char* pins;
        std::function<void()> failConfiguration;
        std::function<void()> failLoginManager;
    };
    // The first three cases fail the configuration read with a HostError, std::bad_alloc and a
    // System exception. The last writes no pins and fails only the login-manager probe, which is
    // still consulted during the lookup.
    const Case cases[] = {
        {"unreadable machine.toml",
         kEveryEntryPoint,
         [] { throw Host::HostError(Host::HostErrorKind::Corrupt, "machine.toml:1: broken"); },
         {}},
        {"out of memory", kEveryEntryPoint, [] { throw std::bad_alloc(); }, {}},
        {"a System exception",
         kEveryEntryPoint,
         [] { throw System::IO::IOException(System::String(u"unreadable"), 0, 0); },
         {}},
        {"login manager cannot be asked",
         "",
         {},
         [] { throw Host::HostError(Host::HostErrorKind::TimedOut, "the system bus did not answer"); }},
    };
    for (const auto& c : cases) {
        m_prefix.WriteFile("machine.toml", c.pins);
        // A fresh host is made for each case, so a failure set for one case never carries into the
        // next. The installed scope is destroyed before its host at the end of each pass.
        FailingHost host(m_prefix.Environment());
        host.failConfiguration = c.failConfiguration;
        host.failLoginManager = c.failLoginManager;
        const Host::ScopedEnvironment installed(host);
        EXPECT_TRUE(noneFound(Host::FindUser32EntryPoints())) << c.name;
    }
    // The same host without a failure offers what is pinned.
    m_prefix.WriteFile("machine.toml", kEveryEntryPoint);
    // The same kind of host with no failure set, as a control for the cases above.
    FailingHost host(m_prefix.Environment());
    const Host::ScopedEnvironment installed(host);
    const auto entries = Host::FindUser32EntryPoints();
    EXPECT_NE(entries.ShutdownBlockReasonCreate, nullptr);
    EXPECT_NE(entries.UnregisterPowerSettingNotification, nullptr);
}

// A block reason holds the login manager's lock descriptor until destroyed;
// a lock that cannot be had, whatever the failure, is a result of 0.
TEST_F(User32Test, ABlockReasonHoldsItsLockAndFailuresAreResults) {
    m_prefix.WriteFile("machine.toml", kEveryEntryPoint);
    FailingHost host(m_prefix.Environment());
    const Host::ScopedEnvironment installed(host);
    const auto entries = Host::FindUser32EntryPoints();
    ASSERT_NE(entries.ShutdownBlockReasonCreate, nullptr);
    ASSERT_NE(entries.ShutdownBlockReasonDestroy, nullptr);

    // Each way the lock can fail (a -1 result, a HostError, a System exception) must make create
    // return 0.
    const std::function<int()> failures[] = {
        [] { return -1; },
        []() -> int { throw Host::HostError(Host::HostErrorKind::AccessDenied, "inhibit refused"); },
        []() -> int { throw System::SystemException(System::String(u"refused"), 0, 0); },
    };
    for (const auto& failure : failures) {
        host.shutdownLock = failure;
        EXPECT_EQ(entries.ShutdownBlockReasonCreate(someWindow(), u"recording"), 0);
    }
    // No failed create left a block standing, so destroy has nothing to release and returns 0.
    EXPECT_EQ(entries.ShutdownBlockReasonDestroy(someWindow()), 0);

    int lock = -1;
    // A real descriptor on /dev/null lets fcntl watch the lock's lifetime. With O_CLOEXEC, F_GETFD
    // returns FD_CLOEXEC while the descriptor is open and -1 once it is closed.
    host.shutdownLock = [&] { return lock = open("/dev/null", O_RDONLY | O_CLOEXEC); };
    ASSERT_EQ(entries.ShutdownBlockReasonCreate(someWindow(), u"recording"), 1);
    EXPECT_EQ(fcntl(lock, F_GETFD), FD_CLOEXEC) << "held while the block stands";
    EXPECT_EQ(entries.ShutdownBlockReasonDestroy(someWindow()), 1);
    EXPECT_EQ(fcntl(lock, F_GETFD), -1) << "released with the block";
    // The block is already gone, so a second destroy returns 0.
    EXPECT_EQ(entries.ShutdownBlockReasonDestroy(someWindow()), 0);
}

} // namespace
