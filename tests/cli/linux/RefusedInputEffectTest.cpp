#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/Subprocess.h"
#include "support/TestPrefix.h"

namespace {

using Halden::Qm::Testing::RunProcess;

// A fixed drive c: inside the prefix, so that the logs have a folder to go to.
class RefusedInputEffect : public Halden::Qm::Testing::PrefixTest {
protected:
    void SetUp() override { m_prefix.WriteFile("machine.toml", "[drives.c]\ntype = \"fixed\"\n"); }

    // Every file below the prefix whose name is name.
    std::vector<std::filesystem::path> filesNamed(const std::string& name) const {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_prefix.Path())) {
            if (entry.path().filename() == name) {
                found.push_back(entry.path());
            }
        }
        return found;
    }
};

const std::map<std::string, std::string> kEnglish{{"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", "C.UTF-8"}};

// A log name that leads out of the data folder writes nothing anywhere, while
// a plain name beside it is written.
TEST_F(RefusedInputEffect, ALogNameLeadingOutOfItsFolderWritesNothing) {
    ASSERT_EQ(RunProcess(STANDARD_COMMAND, {"log", "record", "plain", "--name", "Plain"}, kEnglish).exitCode,
              0);
    ASSERT_EQ(filesNamed("Plain.log").size(), 1U);
    for (const char* name : {"../escape", "..\\escape", "../../escape", "sub/escape", "c:escape"}) {
        const auto result = RunProcess(STANDARD_COMMAND, {"log", "record", "m", "--name", name}, kEnglish);
        EXPECT_EQ(result.exitCode, 2) << name << result.err;
    }
    EXPECT_TRUE(filesNamed("escape.log").empty());
    EXPECT_TRUE(filesNamed("c:escape.log").empty());
}

// The writer service takes a prefix that exists and makes none: a mistyped
// one would be served as an empty machine.
TEST_F(RefusedInputEffect, TheWriterRefusesAPrefixThatDoesNotExist) {
    const auto missing = m_prefix.Path() / "no" / "such";
    const auto file = m_prefix.Path() / "a-file";
    m_prefix.WriteFile("a-file", "x");
    for (const auto& prefix : {missing, file}) {
        const auto result =
            RunProcess(STANDARD_REGWRITER, {"--foreground", "--prefix", prefix.string(), "--audit", "-"});
        EXPECT_EQ(result.exitCode, 2) << prefix << result.err;
        EXPECT_NE(result.err.find("--prefix"), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(prefix.string()), std::string::npos) << result.err;
    }
    EXPECT_FALSE(std::filesystem::exists(m_prefix.Path() / "no"));
    EXPECT_TRUE(std::filesystem::is_regular_file(file));
}

} // namespace
