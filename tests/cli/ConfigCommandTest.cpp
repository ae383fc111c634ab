/*
 * Checks the config command. country and language must follow the locale variables passed to the
 * started process, and a malformed call must exit with status 2 and name the word at fault. The
 * locale test is skipped where started programs ignore the locale they are given.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/CommandUsers.h"
#include "support/Subprocess.h"
#include "support/TestPrefix.h"

namespace {

using Halden::Qm::Testing::RunProcess;

// Environment maps for the two users. Each must hold LANG, because the failure messages read it
// with at(), which throws if the key is missing.
const auto& kEnglish = Halden::Qm::Testing::kEnglishUser;
const auto& kJapanese = Halden::Qm::Testing::kJapaneseUser;
using Halden::Qm::Testing::ShownArguments;

using ConfigCommand = Halden::Qm::Testing::PrefixTest;

TEST_F(ConfigCommand, CountryAndLanguageFollowTheUser) {
    // Non-null only where a child process ignores the locale handed to it; the text is the reason
    // shown for the skip.
    if (const char* why = Halden::Qm::Testing::kStartedProgramsIgnoreTheLocaleGiven) {
        GTEST_SKIP() << why;
    }
    struct Case {
        std::vector<std::string> args;
        std::map<std::string, std::string> locale;
        std::string out;
    };
    const std::vector<Case> cases{
        {{"config", "country"}, kJapanese, "JP\n"},
        {{"config", "country"}, kEnglish, "US\n"}, // C counts as en_US
        {{"config", "language"}, kJapanese, "ja\n"},
        {{"config", "language"}, kEnglish, "en\n"},
    };
    for (const auto& c : cases) {
        const auto result = RunProcess(STANDARD_COMMAND, c.args, c.locale);
        EXPECT_EQ(result.exitCode, 0) << ShownArguments(c.args) << c.locale.at("LANG") << result.err;
        EXPECT_EQ(result.out, c.out) << ShownArguments(c.args) << c.locale.at("LANG");
    }
}

TEST_F(ConfigCommand, BadArgumentsExitWithStatus2) {
    struct Case {
        std::vector<std::string> args;
        std::string named;
    };
    // Both missing and surplus words are named: number without its NAME, the b after feature's
    // single argument, and a value given to country.
    const std::vector<Case> cases{
        {{"config"}, "standard config needs a command (feature, number, country, language)"},
        {{"config", "colour"}, "'colour' is not a command of standard config"},
        {{"config", "number"}, "NAME"},
        {{"config", "feature", "a", "b"}, "b"},
        {{"config", "country", "JP"}, "JP"},
    };
    for (const auto& c : cases) {
        const auto result = RunProcess(STANDARD_COMMAND, c.args);
        EXPECT_EQ(result.exitCode, 2) << ShownArguments(c.args);
        EXPECT_NE(result.err.find(c.named), std::string::npos) << c.named << " in " << result.err;
    }
}

} // namespace
