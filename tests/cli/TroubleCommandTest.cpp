/*
 * These tests run the built command's trouble subcommand as a child process and check its output
 * for a code, a context and optional details. They check the plain four-line text, the JSON
 * object, and that a Japanese language setting changes the texts. They also check that malformed
 * argument lists exit with status 2 and that help and version work. The last test copies the
 * command and its library into a bare folder and expects empty texts rather than a failure. Each
 * run passes its own environment map, so results do not depend on the caller's locale.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/CommandCopy.h"
#include "support/Subprocess.h"
#include "support/TestPrefix.h"

namespace {

using Halden::Qm::Testing::CopyCommandAndLibrary;
using Halden::Qm::Testing::RunProcess;
using TroubleCommand = Halden::Qm::Testing::PrefixTest;

// LC_ALL and LC_MESSAGES are set empty so that LANG alone picks the message language: either one,
// if set, would take precedence over LANG.
const std::map<std::string, std::string> kEnglish{{"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", "C.UTF-8"}};

TEST_F(TroubleCommand, PrintsTheFourTexts) {
    // Only the presence of the labels is checked, not their texts, so the test holds whatever
    // language the string table gives.
    const auto result = RunProcess(STANDARD_COMMAND, {"trouble", "3", "2003"}, kEnglish);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("caption:"), std::string::npos);
    EXPECT_NE(result.out.find("severity: "), std::string::npos);
    EXPECT_NE(result.out.find("uiType:   "), std::string::npos);
}

// The arguments add two details after the code, and the JSON form is the one expected to carry the
// full message text.
TEST_F(TroubleCommand, JsonCarriesTheDetailedMessage) {
    const auto result =
        RunProcess(STANDARD_COMMAND, {"trouble", "8", "2000", "17", "-3", "--json"}, kEnglish);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // For these arguments the severity and the UI type are fixed values, while the caption and
    // message texts are only checked to begin.
    for (const char* key :
         {"{\"caption\": \"", "\"message\": \"", "\"severity\": \"stop\"", "\"uiType\": \"dialog\""}) {
        EXPECT_NE(result.out.find(key), std::string::npos) << key << " in " << result.out;
    }
    // The fallback's message shows the code, the context and both details.
    for (const char* part : {"2000", "8", "17", "-3"}) {
        EXPECT_NE(result.out.find(part), std::string::npos) << part;
    }
}

TEST_F(TroubleCommand, JapaneseUiLanguageGivesJapaneseTexts) {
    // The support constant is a null pointer where started programs honour the locale; otherwise
    // it holds the reason that is printed with the skip.
    if (const char* why = Halden::Qm::Testing::kStartedProgramsIgnoreTheLocaleGiven) {
        GTEST_SKIP() << why;
    }
    const auto english = RunProcess(STANDARD_COMMAND, {"trouble", "0", "401", "--json"}, kEnglish);
    const auto japanese = RunProcess(STANDARD_COMMAND, {"trouble", "0", "401", "--json"},
                                     {{"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", "ja_JP.UTF-8"}});
    ASSERT_EQ(japanese.exitCode, 0) << japanese.err;
    // The outputs must differ as a whole, and the Japanese one must also contain a byte that opens
    // a three-byte UTF-8 sequence.
    EXPECT_NE(english.out, japanese.out);
    EXPECT_NE(japanese.out.find("\xE3"), std::string::npos); // kana and kanji lie in U+3000..U+9FFF
}

TEST_F(TroubleCommand, BadArgumentsExitWithStatus2) {
    // The lists include too few numbers, a non-number, too many numbers, a number too large for
    // the command, an unknown subcommand, no arguments and an unknown option; each must give
    // status 2.
    const std::vector<std::vector<std::string>> cases{{"trouble"},
                                                      {"trouble", "3"},
                                                      {"trouble", "x", "1"},
                                                      {"trouble", "3", "1", "5"},
                                                      {"trouble", "3", "99999999999"},
                                                      {"nonsense"},
                                                      {},
                                                      {"trouble", "3", "1", "--bogus"}};
    for (const auto& args : cases) {
        const auto result = RunProcess(STANDARD_COMMAND, args, kEnglish);
        // The last argument is shown on failure to tell the cases apart, and stderr must hold some
        // explanation in every case.
        EXPECT_EQ(result.exitCode, 2) << (args.empty() ? "" : args.back()) << result.err;
        EXPECT_FALSE(result.err.empty());
    }
}

TEST_F(TroubleCommand, HelpAndVersion) {
    const auto help = RunProcess(STANDARD_COMMAND, {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("trouble"), std::string::npos);
    const auto version = RunProcess(STANDARD_COMMAND, {"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // rfind with position 0 only matches at the start, so this checks that the version line begins
    // with "standard ".
    EXPECT_EQ(version.out.rfind("standard ", 0), 0U);
}

TEST_F(TroubleCommand, LibraryWithoutItsStringTableStillLoads) {
    // The command and the library, copied without the package beside them.
    const auto folder = m_prefix.Path() / "bare";
    std::filesystem::create_directories(folder);
    auto copy = CopyCommandAndLibrary(folder);
    // std::map::insert leaves keys the copy already set untouched, so the copy's own environment
    // wins over kEnglish for any shared key.
    copy.environment.insert(kEnglish.begin(), kEnglish.end());
    const auto result = RunProcess(copy.program, {"trouble", "3", "2003", "--json"}, copy.environment);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // With no string table beside the library, every text is empty and the severity falls back to
    // information, yet the exit status is still 0.
    EXPECT_EQ(
        result.out,
        "{\"caption\": \"\", \"message\": \"\", \"severity\": \"information\", \"uiType\": \"dialog\"}\n");
}

} // namespace
