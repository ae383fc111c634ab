/*
 * Tests GetCachedOsVersion. A failed read answers zeros and is not kept, so a repaired
 * machine.toml is read on the next call. A successful read is kept until ResetOsVersionCache.
 * Where kPinsSetHostFacts is true the version comes from machine.toml pins; otherwise it is the
 * system's and cannot be made to fail. The fixture resets the cache around each test.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "host/SystemInfo.h"
#include "platform/VersionCache.h"
#include "support/TestPrefix.h"

namespace {

using namespace Halden::Qm;

// Formats platform:major.minor.build; for example (2, 5, 1, 2600) gives "2:5.1.2600".
std::string text(std::uint32_t platform, std::uint32_t major, std::uint32_t minor, std::uint32_t build) {
    return std::to_string(platform) + ":" + std::to_string(major) + "." + std::to_string(minor) + "." +
           std::to_string(build);
}

class VersionCacheTest : public Testing::PrefixTest {
protected:
    void SetUp() override { Standard::ResetOsVersionCache(); }
    void TearDown() override { Standard::ResetOsVersionCache(); }

    static std::string Seen() {
        const auto version = Standard::GetCachedOsVersion();
        return text(version.platform, version.major, version.minor, version.build);
    }
};

TEST_F(VersionCacheTest, AFailedReadIsNotKept) {
    if (!Testing::kPinsSetHostFacts) {
        GTEST_SKIP() << "the version is the system's here (RtlGetVersion, which always succeeds): "
                        "no read can be made to fail";
    }
    // The broken pins are a misspelt key, a negative number, 4294967296 (one above the 32-bit
    // maximum), and an empty value.
    const char* broken[] = {"[os]\nmajr = 6\n", "[os]\nmajor = -1\n", "[os]\nbuild = 4294967296\n",
                            "[os]\nmajor = \n"};
    for (const char* pins : broken) {
        m_prefix.WriteFile("machine.toml", pins);
        EXPECT_EQ(Seen(), "0:0.0.0") << pins;
        EXPECT_EQ(Seen(), "0:0.0.0") << pins << " (asked again)";
        // Fixed, the file is read by the next use: no restart, no reset.
        m_prefix.WriteFile("machine.toml", "[os]\nmajor = 5\nminor = 1\nbuild = 2600\n");
        // Platform is not pinned, yet it reads 2.
        EXPECT_EQ(Seen(), "2:5.1.2600") << pins;
        // Without this reset, the good version just kept would hide the next broken file.
        Standard::ResetOsVersionCache();
    }
}

TEST_F(VersionCacheTest, ASuccessfulReadIsKeptForTheProcess) {
    m_prefix.WriteFile("machine.toml", "[os]\nmajor = 6\n");
    // Where pins do not set the version (Windows) the system's own is the one kept.
    std::string kept = "2:6.0.19045";
    if (!Testing::kPinsSetHostFacts) {
        const auto system = System::Host::GetOsVersion();
        ASSERT_TRUE(system.has_value());
        kept = text(system->platform, system->major, system->minor, system->build);
    }
    EXPECT_EQ(Seen(), kept);
    // Neither a different, an invalid nor an empty file replaces the kept version.
    for (const char* pins : {"[os]\nmajor = 5\n", "[os]\nmajor = -1\n", ""}) {
        m_prefix.WriteFile("machine.toml", pins);
        EXPECT_EQ(Seen(), kept) << pins;
    }
    std::filesystem::remove(m_prefix.Path() / "machine.toml");
    EXPECT_EQ(Seen(), kept);
}

} // namespace
