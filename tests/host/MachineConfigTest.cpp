#include <gtest/gtest.h>

#include "host/HostError.h"
#include "host/MachineConfig.h"
#include "support/TestPrefix.h"

namespace {

using Halden::Qm::System::Host::HostError;
using Halden::Qm::System::Host::HostErrorKind;
using Halden::Qm::System::Host::MachineConfig;
using MachineConfigTest = Halden::Qm::Testing::PrefixTest;

std::string loadError() {
    try {
        MachineConfig::Load();
    } catch (const HostError& error) {
        EXPECT_EQ(error.Kind(), HostErrorKind::Corrupt);
        return error.what();
    }
    return "no error";
}

TEST_F(MachineConfigTest, AbsentFilePinsNothing) {
    const auto config = MachineConfig::Load();
    EXPECT_FALSE(config->GetBool("token.elevated"));
    EXPECT_FALSE(config->GetString("machine.model"));
}

TEST_F(MachineConfigTest, PinsAreRead) {
    m_prefix.WriteFile("machine.toml",
                       "[token]\nelevated = true\n[os]\nmajor = 5\n[machine]\nmodel = \"TRM-KD10\"\n");
    const auto config = MachineConfig::Load();
    EXPECT_EQ(config->GetBool("token.elevated"), true);
    EXPECT_EQ(config->GetInteger("os.major"), 5);
    EXPECT_EQ(config->GetString("machine.model"), "TRM-KD10");
    EXPECT_FALSE(config->GetBool("account.administrator"));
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

namespace {

TEST_F(MachineConfigTest, IsReadAgainOnlyWhenTheFileChanges) {
    m_prefix.WriteFile("machine.toml", "[token]\nelevated = true\n");
    const auto first = MachineConfig::Load();
    m_prefix.WriteFile("machine.toml", "[token]\nelevated = false\n");
    EXPECT_EQ(MachineConfig::Load()->GetBool("token.elevated"), false) << "a change of the same size is seen";
    std::filesystem::remove(m_prefix.Path() / "machine.toml");
    EXPECT_FALSE(MachineConfig::Load()->GetBool("token.elevated"));
    m_prefix.WriteFile("machine.toml", "[token]\nelevated = \n");
    EXPECT_NE(loadError(), "no error");
    EXPECT_NE(loadError(), "no error") << "the error stays until the file changes";
    m_prefix.WriteFile("machine.toml", "[token]\nelevated = true\n");
    EXPECT_EQ(MachineConfig::Load()->GetBool("token.elevated"), true);
    EXPECT_EQ(first->GetBool("token.elevated"), true) << "a pins object handed out stays as it was";
}

TEST_F(MachineConfigTest, ADirectoryIsNotAPinsFile) {
    std::filesystem::create_directory(m_prefix.Path() / "machine.toml");
    EXPECT_NE(loadError().find("not a regular file"), std::string::npos) << loadError();
}

} // namespace
