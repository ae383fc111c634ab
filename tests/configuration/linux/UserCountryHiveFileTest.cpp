#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "Standard/IStandardConfiguration.h"
#include "System/Exception.h"
#include "host/RegistryHive.h"
#include "support/TestPrefix.h"

namespace {

using namespace Halden::Qm;
using System::Host::RegistryHive;

// The user's hive is a file of the prefix on Linux: one that cannot be read is
// the Linux host's fault, so this stays with the Linux suites.
class UserCountryHiveFileTest : public Testing::PrefixTest {
protected:
    void SetUp() override { m_configuration = Standard::CreateStandardConfiguration(); }
    void TearDown() override { Standard::DestroyStandardConfiguration(m_configuration); }

    Standard::IStandardConfiguration* m_configuration = nullptr;
};

TEST_F(UserCountryHiveFileTest, AUserHiveThatCannotBeReadThrowsNamingIt) {
    RegistryHive::OpenUser(); // made first, so its folder exists
    const auto hive = m_prefix.Path() / "registry" / "users" / std::to_string(geteuid()) / "user.db";
    m_prefix.WriteFile(std::filesystem::relative(hive, m_prefix.Path()), std::string(4096, 'x'));
    try {
        m_configuration->GetUserCountryCode();
        ADD_FAILURE() << "no exception";
    } catch (const System::IO::IOException& error) {
        EXPECT_EQ(error.GetCode(), 0);
        EXPECT_NE(error.GetMessageW().ToUtf8().find("user.db"), std::string::npos)
            << error.GetMessageW().ToUtf8();
    }
}

} // namespace
