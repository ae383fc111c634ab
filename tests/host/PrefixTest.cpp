#include <gtest/gtest.h>

#include <cstdlib>

#include "host/Prefix.h"
#include "support/TestPrefix.h"

namespace {

using Halden::Qm::System::Host::Prefix;

TEST(Prefix, IsCreatedOnFirstUse) {
    Halden::Qm::Testing::TestPrefix base;
    const auto wanted = base.Path() / "nested" / "machine";
    setenv("STANDARD_PREFIX", wanted.c_str(), 1);
    EXPECT_EQ(Prefix(), wanted);
    EXPECT_TRUE(std::filesystem::is_directory(wanted));
}

TEST(Prefix, DefaultsUnderTheUsersDataHome) {
    Halden::Qm::Testing::TestPrefix base;
    unsetenv("STANDARD_PREFIX");
    setenv("XDG_DATA_HOME", base.Path().c_str(), 1);
    EXPECT_EQ(Prefix(), base.Path() / "halden-standard");
    unsetenv("XDG_DATA_HOME");
    const std::string home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
    setenv("HOME", base.Path().c_str(), 1);
    EXPECT_EQ(Prefix(), base.Path() / ".local" / "share" / "halden-standard");
    setenv("HOME", home.c_str(), 1);
}

} // namespace
