/*
 * Runs the standard command as a separate process and checks how it treats its command line.
 * Unknown commands and options must exit with status 2 and name the refused word, and --help must
 * exit with 0. Any argument, however spaced, quoted or escaped, must reach the say operation
 * unchanged. Each case starts a fresh process through RunProcess, and the assertions read its exit
 * code and its standard error or output.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Subprocess.h"
#include "support/TestPrefix.h"

namespace {

using Halden::Qm::Testing::RunProcess;

// Registry key path that completes the reg cases, so that in each of them only the command word is
// wrong. The C++ escapes leave single backslashes in the value.
const std::string kKey = "Software\\Halden Corporation\\Test";

using ArgumentCheck = Halden::Qm::Testing::PrefixTest;

// Wraps each argument in quotes and adds a trailing space, so failure messages show empty words
// too: {"a", ""} gives 'a' '' .
std::string shown(const std::vector<std::string>& args) {
    std::string text;
    for (const auto& arg : args) {
        text += "'" + arg + "' ";
    }
    return text;
}

TEST_F(ArgumentCheck, UnknownCommandsAreNamed) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // The match is a substring search. Only the first case spells out the whole list of commands.
    // The second case shows that a valid word after the unknown one still gets the same message.
    const std::vector<Case> cases{
        {{"bogus"},
         "'bogus' is not a command of standard (trouble, reg, machine, say, station, config, drives, "
         "ensure-internal, folders, folder, pvr-store, grant-users, log, version, guid, uninstall-register, "
         "channel-data, completion)"},
        {{"bogus", "machine"}, "'bogus' is not a command of standard"},
        {{"reg", "bogus", "get", "HKLM", kKey, "x"}, "'bogus' is not a command of standard reg"},
        {{"--bogus"}, "'--bogus' is not an option of standard"},
        {{}, "standard needs a command"},
        {{"reg", "list", "HKLM", kKey}, "'list' is not a command of standard reg (get, set, keys, values)"},
        {{"reg"}, "standard reg needs a command"},
    };
    for (const auto& c : cases) {
        const auto result = RunProcess(STANDARD_COMMAND, c.args);
        // Status 2 marks refused arguments, apart from the 0 that --help gives below.
        EXPECT_EQ(result.exitCode, 2) << shown(c.args);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
    // Help must succeed and document the exit statuses in its output.
    const auto help = RunProcess(STANDARD_COMMAND, {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("Exit status: 0"), std::string::npos) << help.out;
}

// Each argument reaches the command as the test gave it: spaces, quotes,
// backslashes before a quote or at the end (on Windows the command line is one
// text, split again by the command), an empty word, other scripts.
TEST_F(ArgumentCheck, ArgumentsReachTheCommandAsGiven) {
    const std::vector<std::string> texts{"two words", "say \"hi\"",     "C:\\dir\\", "a\\\"b",
                                         "a\\\\\"b",  "\\\\server\\",   "",          " ",
                                         "\t",        "日本語 ニュース"};
    for (const auto& text : texts) {
        // '--' keeps words such as the empty string or a tab from being taken as options. The
        // trailing 7 is printed in parentheses, so "two words" must come back as "two words (7)".
        const auto result = RunProcess(STANDARD_COMMAND, {"say", "GetTextNumberExpression", "--", text, "7"});
        EXPECT_EQ(result.exitCode, 0) << "'" << text << "' " << result.err;
        EXPECT_EQ(result.out, text + " (7)\n") << "'" << text << "'";
    }
}

} // namespace
