#include <gtest/gtest.h>

#include <string>

#include "platform/VersionCache.h"
#include "support/TestPrefix.h"

namespace {

using namespace Halden::Qm;

class VersionCacheTest : public Testing::PrefixTest {
protected:
    void SetUp() override { Standard::ResetOsVersionCache(); }
    void TearDown() override { Standard::ResetOsVersionCache(); }

    static std::string Seen() {
        const auto version = Standard::GetCachedOsVersion();
        return std::to_string(version.platform) + ":" + std::to_string(version.major) + "." +
               std::to_string(version.minor) + "." + std::to_string(version.build);
    }
};

TEST_F(VersionCacheTest, AFailedReadIsNotKept) {
    const char* broken[] = {"[os]\nmajr = 6\n", "[os]\nmajor = -1\n", "[os]\nbuild = 4294967296\n",
                            "[os]\nmajor = \n"};
    for (const char* pins : broken) {
        m_prefix.WriteFile("machine.toml", pins);
        EXPECT_EQ(Seen(), "0:0.0.0") << pins;
        EXPECT_EQ(Seen(), "0:0.0.0") << pins << " (asked again)";
        // Fixed, the file is read by the next use: no restart, no reset.
        m_prefix.WriteFile("machine.toml", "[os]\nmajor = 5\nminor = 1\nbuild = 2600\n");
        EXPECT_EQ(Seen(), "2:5.1.2600") << pins;
        Standard::ResetOsVersionCache();
    }
}

TEST_F(VersionCacheTest, ASuccessfulReadIsKeptForTheProcess) {
    m_prefix.WriteFile("machine.toml", "[os]\nmajor = 6\n");
    EXPECT_EQ(Seen(), "2:6.0.19045");
    for (const char* pins : {"[os]\nmajor = 5\n", "[os]\nmajor = -1\n", ""}) {
        m_prefix.WriteFile("machine.toml", pins);
        EXPECT_EQ(Seen(), "2:6.0.19045") << pins;
    }
    std::filesystem::remove(m_prefix.Path() / "machine.toml");
    EXPECT_EQ(Seen(), "2:6.0.19045");
}

} // namespace
