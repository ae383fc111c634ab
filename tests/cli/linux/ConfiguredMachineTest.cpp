// Linux only: the command's registry is the machine's on Windows, shared by every test.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/RegistryHive.h"
#include "support/CommandUsers.h"
#include "support/Subprocess.h"
#include "support/TestPrefix.h"

namespace {

using Halden::Qm::System::Host::RegistryHive;
using Halden::Qm::Testing::RunProcess;

// The machine key under which SetUp writes the configured numbers that the config subcommand
// reads.
const std::u16string kConfigurationKey =
    u"Software\\Halden Corporation\\Lumen Entertainment\\1.0\\System\\StandardConfiguration";

const auto& kJapanese = Halden::Qm::Testing::kJapaneseUser;
using Halden::Qm::Testing::ShownArguments;

class ConfiguredMachine : public Halden::Qm::Testing::PrefixTest {
protected:
    // Opens the machine hive for writing and stores three 32-bit values before each test: iEPG as
    // 1, Off as 0 and the largest unsigned 32-bit value.
    void SetUp() override {
        const auto machine = RegistryHive::OpenMachine(true);
        machine->SetValue(kConfigurationKey, u"iEPG", std::uint32_t{1});
        machine->SetValue(kConfigurationKey, u"Off", std::uint32_t{0});
        machine->SetValue(kConfigurationKey, u"TV_UNKNOWN_CHANNEL_NAME_FORMAT", std::uint32_t{4294967295U});
    }
};

TEST_F(ConfiguredMachine, FeaturesAndNumbers) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string out;
        std::string err;
    };
    // Each case gives the config arguments, the expected status, the exact stdout and a text that
    // stderr must contain.
    const std::vector<Case> cases{
        {{"feature", "iEPG"}, 0, "on\n", ""},
        {{"feature", "IEPG"}, 0, "on\n", ""},
        {{"feature", "Off"}, 0, "off\n", ""},
        {{"feature", "KWT"}, 0, "off\n", ""}, // neither installed nor configured
        {{"feature", "kwt"},
         1,
         "",
         "no configured number 'kwt' (System::IO::IOException, code 1, context 0)"},
        {{"number", "TV_UNKNOWN_CHANNEL_NAME_FORMAT"}, 0, "4294967295\n", ""},
        {{"number", "Off"}, 0, "0\n", ""},
        {{"number", "Missing"}, 1, "", "no configured number 'Missing'"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"config"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto result = RunProcess(STANDARD_COMMAND, args);
        EXPECT_EQ(result.exitCode, c.exitCode) << ShownArguments(args) << result.err;
        EXPECT_EQ(result.out, c.out) << ShownArguments(args);
        // An empty expected error is found in any string, so cases with "" do not constrain
        // stderr.
        EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
    }
}

TEST_F(ConfiguredMachine, AnUnreadableRegistryOrPinsFileIsNamed) {
    // A table header with no closing bracket makes machine.toml unreadable, and the error must
    // name that file.
    m_prefix.WriteFile("machine.toml", "[token\n");
    const auto pins = RunProcess(STANDARD_COMMAND, {"config", "number", "iEPG"});
    EXPECT_EQ(pins.exitCode, 1);
    EXPECT_NE(pins.err.find("machine.toml"), std::string::npos) << pins.err;

    m_prefix.WriteFile("machine.toml", "[token]\nelevated = true\n");
    // 4096 bytes of 'x' stand in place of the hive file, so reading fails and the error must name
    // both the value and machine.db.
    m_prefix.WriteFile("registry/machine.db", std::string(4096, 'x'));
    const auto hive = RunProcess(STANDARD_COMMAND, {"config", "feature", "iEPG"});
    EXPECT_EQ(hive.exitCode, 1);
    EXPECT_NE(hive.err.find("cannot read the configured number 'iEPG': "), std::string::npos) << hive.err;
    EXPECT_NE(hive.err.find("machine.db"), std::string::npos) << hive.err;
}

TEST_F(ConfiguredMachine, ASetLocationWins) {
    // The user's geographic location is set as a string value under HKCU, and it takes precedence
    // over the Japanese user's environment.
    const std::vector<std::string> args{"reg",    "set", "HKCU", "Control Panel\\International\\Geo",
                                        "Nation", "sz"};
    auto set = args;
    set.push_back("242");
    ASSERT_EQ(RunProcess(STANDARD_COMMAND, set).exitCode, 0);
    // With the location 242 the command reports GB even though the environment is Japanese.
    EXPECT_EQ(RunProcess(STANDARD_COMMAND, {"config", "country"}, kJapanese).out, "GB\n");
    // With a leading zero the same number is not recognised, so the command exits with status 1,
    // prints nothing and says it is no known country.
    set.back() = "0242";
    ASSERT_EQ(RunProcess(STANDARD_COMMAND, set).exitCode, 0);
    const auto unknown = RunProcess(STANDARD_COMMAND, {"config", "country"}, kJapanese);
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_EQ(unknown.out, "");
    EXPECT_NE(unknown.err.find("is no known country"), std::string::npos) << unknown.err;
}

} // namespace
