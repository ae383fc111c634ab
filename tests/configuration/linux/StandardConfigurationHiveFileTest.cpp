#include <gtest/gtest.h>

#include <string>

#include "Standard/IStandardConfiguration.h"
#include "System/Exception.h"
#include "platform/VersionCache.h"
#include "support/TestPrefix.h"

namespace {

using namespace Halden::Qm;
using System::String;

// The machine hive is a file of the prefix on Linux: one that cannot be opened
// is the Linux host's fault, so this stays with the Linux suites.
class StandardConfigurationHiveFileTest : public Testing::PrefixTest {
protected:
    void SetUp() override {
        Standard::ResetOsVersionCache();
        m_configuration = Standard::CreateStandardConfiguration();
    }
    void TearDown() override {
        Standard::DestroyStandardConfiguration(m_configuration);
        Standard::ResetOsVersionCache();
    }

    Standard::IStandardConfiguration* m_configuration = nullptr;
};

// The registry key asks first whether the key exists, and a machine hive that
// cannot be opened has no key: its numbers are absent.
TEST_F(StandardConfigurationHiveFileTest, AMachineHiveThatCannotBeOpenedHasNoNumbers) {
    for (const char* pins : {"[token]\nelevated = false\n", "[token]\nelevated = true\n"}) {
        m_prefix.WriteFile("machine.toml", pins);
        Standard::ResetOsVersionCache();
        m_prefix.WriteFile("registry/machine.db", std::string(4096, 'x'));
        try {
            m_configuration->GetSettingValue(String(u"iEPG"));
            ADD_FAILURE() << "a number was read: " << pins;
        } catch (const System::IO::IOException& error) {
            EXPECT_EQ(dynamic_cast<const System::IO::FileNotFoundException*>(&error), nullptr) << pins;
            EXPECT_EQ(error.GetCode(), 1);
            EXPECT_EQ(error.GetContext(), 0);
        }
        EXPECT_FALSE(m_configuration->IsFeatureEnabled(String(u"KWT")));
    }
}

} // namespace
