#include <gtest/gtest.h>

#include "System/Exception.h"
#include "host/MachineConfig.h"
#include "support/TestPrefix.h"

namespace {

using Halden::Qm::System::Host::MachineConfig;
using Halden::Qm::System::IO::IOException;
using MachineConfigTest = Halden::Qm::Testing::PrefixTest;

std::string loadError() {
    try {
        MachineConfig::Load();
    } catch (const IOException& error) {
        return error.GetMessageW().ToUtf8();
    }
    return "no error";
}

TEST_F(MachineConfigTest, AbsentFilePinsNothing) {
    const auto config = MachineConfig::Load();
    EXPECT_FALSE(config.GetBool("token.elevated"));
    EXPECT_FALSE(config.GetString("machine.model"));
}

TEST_F(MachineConfigTest, PinsAreRead) {
    m_prefix.WriteFile("machine.toml",
                       "[token]\nelevated = true\n[os]\nmajor = 5\n[machine]\nmodel = \"TRM-KD10\"\n");
    const auto config = MachineConfig::Load();
    EXPECT_EQ(config.GetBool("token.elevated"), true);
    EXPECT_EQ(config.GetInteger("os.major"), 5);
    EXPECT_EQ(config.GetString("machine.model"), "TRM-KD10");
    EXPECT_FALSE(config.GetBool("account.administrator"));
}

TEST_F(MachineConfigTest, ErrorsNameTheFileAndLine) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"[token]\nelevated = true\nelevated = false\n", "machine.toml:3:"},
        {"[token]\nelevated = \n", "machine.toml:2:"},
        {"# pins\n[token]\nelevatd = true\n", "machine.toml:3: unknown key 'token.elevatd'"},
        {"[os]\nplatform = 2\nmajor = \"ten\"\n", "machine.toml:3: 'os.major' must be an integer"},
    };
    for (const auto& c : cases) {
        m_prefix.WriteFile("machine.toml", c.text);
        EXPECT_NE(loadError().find(c.expected), std::string::npos) << c.text << " -> " << loadError();
    }
}

} // namespace
