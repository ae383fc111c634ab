/*
 * Checks input that commands must refuse. This covers paths that are not full Windows paths, an
 * empty file path, impossible or out-of-range dates, too many channel names and log names with
 * path parts. Each refusal must exit with status 2, name the argument and leave standard output
 * empty. A second test runs the accepted extremes of the date range, so the limits are pinned from
 * both sides.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/Subprocess.h"
#include "support/TestPrefix.h"

namespace {

using Halden::Qm::Testing::RunProcess;
using RefusedInput = Halden::Qm::Testing::PrefixTest;

// LC_ALL and LC_MESSAGES are emptied so that LANG decides the locale and the expected messages are
// the English ones.
const std::map<std::string, std::string> kEnglish{{"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", "C.UTF-8"}};

// Quotes each argument for failure messages, so empty words stay visible.
std::string shown(const std::vector<std::string>& args) {
    std::string text;
    for (const auto& arg : args) {
        text += "'" + arg + "' ";
    }
    return text;
}

// Input no operation can take: exit status 2, the argument named, nothing
// printed on standard output.
TEST_F(RefusedInput, BadInputExitsWithStatus2AndNamesTheArgument) {
    struct Case {
        std::vector<std::string> args;
        const char* named;
    };
    // Full paths need a drive and a root: relative, root-relative, drive-relative and space-led
    // paths all fail. Dates fail by calendar: 2006 is no leap year, so 2/29 fails, and April has
    // 30 days. Year 0 still checks month lengths. Years 1600, 30828 and -5 fail as YEAR, and
    // 100001 names is one over the limit. Log names with separators, "..", an empty name or a
    // drive prefix all fail.
    const std::vector<Case> cases{
        {{"ensure-internal", "relative"}, "'relative' is not a full Windows path"},
        {{"ensure-internal", "Lumen\\Data"}, "is not a full Windows path"},
        {{"ensure-internal", "\\Lumen"}, "is not a full Windows path"},
        {{"ensure-internal", "C:Lumen"}, "is not a full Windows path"},
        {{"ensure-internal", " Lumen"}, "is not a full Windows path"},
        {{"uninstall-register", ""}, "an empty path names no file"},
        {{"say", "GetDateExpression", "2006", "13", "45", "true", "6", "false"}, "MONTH"},
        {{"say", "GetDateExpression", "2006", "2", "29", "false", "0", "false"}, "DAY"},
        {{"say", "GetDateExpression", "2006", "4", "31", "true", "3", "false"}, "DAY"},
        {{"say", "GetDateExpression", "2006", "1", "32", "false", "0", "false"}, "DAY"},
        {{"say", "GetDateExpression", "0", "2", "30", "false", "0", "false"}, "DAY"},
        {{"say", "GetDateExpression", "0", "4", "31", "false", "0", "false"}, "DAY"},
        {{"say", "GetDateExpression", "1600", "12", "31", "false", "0", "false"}, "YEAR"},
        {{"say", "GetDateExpression", "30828", "1", "1", "false", "0", "false"}, "YEAR"},
        {{"say", "GetDateExpression", "-5", "1", "1", "false", "0", "false"}, "YEAR"},
        {{"say", "GetDateExpression", "2006", "-1", "1", "false", "0", "false"}, "MONTH"},
        {{"say", "GetDateHourExpression", "2006", "13", "45", "1"}, "MONTH"},
        {{"channel-data", "names", "100001"}, "more than 100000 names"},
        {{"channel-data", "names", "10000000"}, "more than 100000 names"},
        {{"log", "record", "m", "--name", "../escape"}, "'../escape' is not a log name"},
        {{"log", "record", "m", "--name", "..\\escape"}, "is not a log name"},
        {{"log", "record", "m", "--name", ".."}, "is not a log name"},
        {{"log", "record", "m", "--name", ""}, "is not a log name"},
        {{"log", "record", "m", "--name", "D:escape"}, "is not a log name"},
        {{"log", "show", "../escape"}, "is not a log name"},
    };
    for (const auto& c : cases) {
        const auto result = RunProcess(STANDARD_COMMAND, c.args, kEnglish);
        EXPECT_EQ(result.exitCode, 2) << shown(c.args) << result.err;
        EXPECT_NE(result.err.find(c.named), std::string::npos) << shown(c.args) << result.err;
        // Refused input prints nothing on standard output, so a script that reads the output gets
        // no partial text.
        EXPECT_EQ(result.out, "") << shown(c.args);
    }
}

// The edges of what the date operations take still give a date.
TEST_F(RefusedInput, TheDatesAtTheEdgesAreSaid) {
    // 2008 and 2000 are leap years, the latter because it is divisible by 400. 1601-01-01 and
    // 30827-12-31 are the outermost days accepted. Year 0 passes when the day fits its month.
    const std::vector<std::vector<std::string>> cases{
        {"say", "GetDateExpression", "2008", "2", "29", "false", "0", "false"},
        {"say", "GetDateExpression", "2000", "2", "29", "false", "0", "false"},
        {"say", "GetDateExpression", "1601", "1", "1", "false", "0", "false"},
        {"say", "GetDateExpression", "30827", "12", "31", "false", "0", "false"},
        {"say", "GetDateExpression", "0", "3", "31", "false", "0", "false"},
        {"say", "GetDateHourExpression", "2006", "12", "31", "23"},
    };
    for (const auto& args : cases) {
        const auto result = RunProcess(STANDARD_COMMAND, args, kEnglish);
        EXPECT_EQ(result.exitCode, 0) << shown(args) << result.err;
        // Only a digit is required, because the date's wording depends on the locale.
        EXPECT_NE(result.out.find_first_of("0123456789"), std::string::npos) << shown(args) << result.out;
    }
}

} // namespace
