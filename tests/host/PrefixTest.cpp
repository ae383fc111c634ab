/*
 * Checks how LinuxEnvironment settles the prefix directory. The prefix comes from STANDARD_PREFIX,
 * from a path passed to the constructor, or by default from the build's machine-wide prefix or the
 * XDG data home. Each case takes a TestPrefix as a scratch base, edits the process environment
 * with setenv and unsetenv, and then builds a fresh LinuxEnvironment. ScopedEnvironment installs
 * an environment so that the free Prefix() function answers from it.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "host/Environment.h"
#include "host/linux/LinuxEnvironment.h"
#include "host/linux/Prefix.h"
#include "support/TestPrefix.h"

namespace {

using Halden::Qm::System::Host::LinuxEnvironment;
using Halden::Qm::System::Host::Prefix;
using Halden::Qm::System::Host::ScopedEnvironment;

// The host's own environment reads the process environment once, when it
// first serves the prefix: each case makes a fresh one.
TEST(Prefix, IsTheOneNamedAndCreatedOnFirstUse) {
    Halden::Qm::Testing::TestPrefix base;
    const auto wanted = base.Path() / "nested" / "machine";
    setenv("STANDARD_PREFIX", wanted.c_str(), 1);
    LinuxEnvironment environment;
    const ScopedEnvironment installed(environment);
    // The named directory lies two levels below the base and does not exist until this first call
    // creates it.
    EXPECT_EQ(Prefix(), wanted);
    EXPECT_TRUE(std::filesystem::is_directory(wanted));
    setenv("STANDARD_PREFIX", (base.Path() / "other").c_str(), 1);
    EXPECT_EQ(Prefix(), wanted) << "settled once per environment";
}

#ifdef STANDARD_DEFAULT_PREFIX
// An installed build: every user without STANDARD_PREFIX shares the
// machine-wide prefix, wherever the data home is.
TEST(Prefix, DefaultsToTheMachineWidePrefixOfTheBuild) {
    Halden::Qm::Testing::TestPrefix base;
    unsetenv("STANDARD_PREFIX");
    setenv("XDG_DATA_HOME", base.Path().c_str(), 1);
    const std::filesystem::path wanted = STANDARD_DEFAULT_PREFIX;
    std::error_code error;
    // The error_code overload keeps a missing or unreadable default prefix from throwing, so the
    // case can skip instead.
    if (!std::filesystem::is_directory(wanted, error)) {
        GTEST_SKIP() << "the machine-wide prefix " << wanted << " is not made here";
    }
    LinuxEnvironment environment;
    // The default is compared in canonical form, so links along the build's path still compare
    // equal.
    EXPECT_EQ(environment.Prefix(), std::filesystem::canonical(wanted));
    unsetenv("XDG_DATA_HOME");
}
#else
TEST(Prefix, DefaultsUnderTheUsersDataHome) {
    Halden::Qm::Testing::TestPrefix base;
    unsetenv("STANDARD_PREFIX");
    setenv("XDG_DATA_HOME", base.Path().c_str(), 1);
    {
        LinuxEnvironment environment;
        // XDG_DATA_HOME, when set, holds the halden-standard directory directly.
        EXPECT_EQ(environment.Prefix(), base.Path() / "halden-standard");
    }
    unsetenv("XDG_DATA_HOME");
    // HOME is saved and restored for later tests; an unset HOME comes back set to an empty value.
    const std::string home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
    setenv("HOME", base.Path().c_str(), 1);
    {
        LinuxEnvironment environment;
        // Without XDG_DATA_HOME the default falls back to HOME/.local/share.
        EXPECT_EQ(environment.Prefix(), base.Path() / ".local" / "share" / "halden-standard");
    }
    setenv("HOME", home.c_str(), 1);
}
#endif

TEST(Prefix, AGivenPrefixIgnoresTheProcessEnvironment) {
    Halden::Qm::Testing::TestPrefix base;
    setenv("STANDARD_PREFIX", (base.Path() / "named").c_str(), 1);
    // A prefix passed to the constructor wins over STANDARD_PREFIX set just before.
    LinuxEnvironment environment(base.Path() / "given");
    EXPECT_EQ(environment.Prefix(), base.Path() / "given");
}

} // namespace
