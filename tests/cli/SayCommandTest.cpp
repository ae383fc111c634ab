/*
 * Exercises the say command, which runs a named operation on its arguments and prints the text it
 * returns. The tests cover fixed texts and texts that follow the locale passed in the environment.
 * They also check agreement with the trouble command and exceptions reported with status 1.
 * Malformed arguments must be refused with status 2, words starting with '-' must get through with
 * '--', and help must list every operation. Most runs pass an explicit locale map.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/Subprocess.h"
#include "support/TestPrefix.h"

namespace {

using Halden::Qm::Testing::RunProcess;
using SayCommand = Halden::Qm::Testing::PrefixTest;

// LC_TIME is emptied as well because date texts follow it; with LC_ALL empty, LANG chooses the
// locale.
const std::map<std::string, std::string> kEnglish{
    {"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LC_TIME", ""}, {"LANG", "C.UTF-8"}};
const std::map<std::string, std::string> kJapanese{
    {"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LC_TIME", ""}, {"LANG", "ja_JP.UTF-8"}};

// Takes the vector by value and puts "say" in front, so cases list only the operation: {"X", "1"}
// becomes {"say", "X", "1"}.
std::vector<std::string> say(std::vector<std::string> args) {
    args.insert(args.begin(), "say");
    return args;
}

std::string shown(const std::vector<std::string>& args) {
    std::string text;
    for (const auto& arg : args) {
        text += "'" + arg + "' ";
    }
    return text;
}

// Operations whose texts are fixed names, and the argument forms they meet.
TEST_F(SayCommand, PrintsTheTextOnOneLine) {
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    // Numbers take hex with 0x or 0X, so 0x200 and 0X200 give the same name. A display name for -1
    // is an empty line. Kind 0 shows the channel name alone, while kind 2 puts the number first,
    // padded to three digits. A title with a comma is quoted together with its label, and parsing
    // a line with only a number leaves the name and the title empty.
    const std::vector<Case> cases{
        {{"GetApplicationKeyName", "1"}, "QmTaskScheduler\n"},
        {{"GetApplicationIdName", "0"}, "Do Lumen {09EC8EB4-6F05-4188-8155-B79735C6781C}\n"},
        {{"GetApplicationDisplayName", "0x2"}, "Rec Status Indicator\n"},
        {{"GetApplicationDisplayName", "-1"}, "\n"},
        {{"GetCommandLineSuffix", "0"}, " /AutoStart\n"},
        {{"GetMediaFormatName", "0x200"}, "JPEG\n"},
        {{"GetMediaFormatName", "0X200"}, "JPEG\n"},
        {{"GetChannelExpression", "NHK", "0", "7"}, "NHK\n"},
        {{"GetChannelExpression", "BS 1", "2", "1"}, "001 BS 1\n"},
        {{"ComposeStationProgramText", "NHK", "011", "a,b"},
         "StationName=NHK,StationNumber=011,\"ProgramTitle=a,b\"\n"},
        {{"ParseStationProgramText", "StationNumber=5"},
         "stationName:   \nstationNumber: 5\nprogramTitle:  \n"},
        {{"GetQuotedTextExpression", "--", "-x"}, ""}, // only its exit status: a text may begin with '-'
    };
    for (const auto& c : cases) {
        const auto result = RunProcess(STANDARD_COMMAND, say(c.args), kEnglish);
        EXPECT_EQ(result.exitCode, 0) << shown(c.args) << result.err;
        // An empty expected text leaves the output uncompared.
        if (!c.out.empty()) {
            EXPECT_EQ(result.out, c.out) << shown(c.args);
        }
    }
}

TEST_F(SayCommand, LocaleTextsFollowTheUsersLocale) {
    // Year, month, day, whether to show the day of week, the day of week and the alternate form,
    // in the order the help lists them.
    const std::vector<std::string> date{"GetDateExpression", "2006", "4", "1", "true", "6", "false"};
    const auto english = RunProcess(STANDARD_COMMAND, say(date), kEnglish);
    const auto japanese = RunProcess(STANDARD_COMMAND, say(date), kJapanese);
    ASSERT_EQ(english.exitCode, 0) << english.err;
    ASSERT_EQ(japanese.exitCode, 0) << japanese.err;
    EXPECT_NE(english.out.find("2006"), std::string::npos) << english.out;
    for (const auto* result : {&english, &japanese}) {
        // The first line end must be the last character, so the text fits on one line.
        EXPECT_EQ(result->out.find('\n'), result->out.size() - 1) << "one line: " << result->out;
    }
    const auto size = RunProcess(STANDARD_COMMAND, say({"GetByteSizeExpression", "1048576"}), kEnglish);
    EXPECT_EQ(size.exitCode, 0) << size.err;
    // Only a digit 1 is required, leaving the unit wording free.
    EXPECT_NE(size.out.find('1'), std::string::npos) << size.out;
    const auto schedule = RunProcess(
        STANDARD_COMMAND, say({"GetScheduleExpression", "2008-02-29T23:30", "2008-03-01T00:15"}), kEnglish);
    EXPECT_EQ(schedule.exitCode, 0) << schedule.err;
    // Last, as the one check that needs the program to take the locale given.
    if (const char* why = Halden::Qm::Testing::kStartedProgramsIgnoreTheLocaleGiven) {
        GTEST_SKIP() << why;
    }
    EXPECT_NE(english.out, japanese.out);
}

TEST_F(SayCommand, TroubleExpressionsShowAsTheTroubleCommandShowsThem) {
    // The trouble command takes the same two values the other way round, 3 before 2003, with the
    // two zeros left out.
    const auto direct =
        RunProcess(STANDARD_COMMAND, say({"GetTroubleExpression", "2003", "3", "0", "0"}), kEnglish);
    const auto trouble = RunProcess(STANDARD_COMMAND, {"trouble", "3", "2003"}, kEnglish);
    ASSERT_EQ(direct.exitCode, 0) << direct.err;
    EXPECT_EQ(direct.out, trouble.out);
    // rfind from position 0 can only match at the start, so the output must begin with the caption
    // field.
    EXPECT_EQ(direct.out.rfind("caption:  ", 0), 0U) << direct.out;

    // The exception's code, context, file number and line become the details.
    const auto fromException = RunProcess(
        STANDARD_COMMAND, say({"GetTroubleExpressionFromException", "2000", "8", "17", "-3"}), kEnglish);
    // The first two values swap places again, and 17 and -3 follow unchanged.
    const auto detailed = RunProcess(STANDARD_COMMAND, {"trouble", "8", "2000", "17", "-3"}, kEnglish);
    ASSERT_EQ(fromException.exitCode, 0) << fromException.err;
    EXPECT_EQ(fromException.out, detailed.out);
}

TEST_F(SayCommand, AnExceptionIsSaidWithItsClassAndExitStatus1) {
    struct Case {
        std::vector<std::string> args;
        std::string said;
    };
    const std::vector<Case> cases{
        // No caption string for an unknown application: the resource loader throws.
        {{"GetApplicationCaption", "7"}, "GetApplicationCaption: "},
        // The unnamed-channel format is a configured number, absent here.
        {{"GetUnknownChannelNameFormat"},
         "GetUnknownChannelNameFormat failed (System::IO::IOException, code 1, context 0)"},
    };
    for (const auto& c : cases) {
        const auto result = RunProcess(STANDARD_COMMAND, say(c.args), kEnglish);
        // Status 1, not 2: the arguments were accepted and the operation itself failed.
        EXPECT_EQ(result.exitCode, 1) << shown(c.args) << result.out;
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
        // Both cases must name this class, including the caption case, whose expected text gives
        // only the operation's name.
        EXPECT_NE(result.err.find("System::IO::IOException"), std::string::npos) << result.err;
    }
}

TEST_F(SayCommand, MalformedArgumentsExitWithStatus2NamingThem) {
    struct Case {
        std::vector<std::string> args;
        std::string named;
    };
    // Operation names are case-sensitive, and argument counts are named with their expected names.
    // 18446744073709551616 is 2^64, one past the 64-bit unsigned range, and 2147483648 is 2^31,
    // one past a signed 32-bit VALUE. A leading space, a bare 0x, fractions and 010x are refused.
    // Booleans must be lower-case true or false, and times must be real YYYY-MM-DDTHH:MM values
    // without seconds.
    const std::vector<Case> cases{
        {{}, "OPERATION"},
        {{"Nope"}, "'Nope' is not an operation of the translator"},
        {{"getbytesizeexpression", "1"}, "'getbytesizeexpression' is not an operation"},
        {{"GetByteSizeExpression"}, "GetByteSizeExpression: takes 1 argument (BYTES), 0 given"},
        {{"GetTodayFileName", "1"}, "takes 0 arguments, 1 given"},
        {{"GetByteSizeExpression", "x"}, "BYTES: 'x' is not a 64-bit unsigned number"},
        {{"GetByteSizeExpression", "-1"}, "BYTES"},
        {{"GetByteSizeExpression", "18446744073709551616"}, "BYTES"},
        {{"GetByteSizeExpression", "0x"}, "BYTES"},
        {{"GetByteSizeExpression", " 1"}, "BYTES"},
        {{"GetDurationExpression", "1.5"}, "SECONDS"},
        {{"GetDurationExpression", "0x10000000000000000"}, "SECONDS"},
        {{"GetNumberExpression", "2147483648"}, "VALUE: '2147483648' is not a 32-bit number"},
        {{"GetNumberExpression", "0x100000000"}, "VALUE"},
        {{"GetNumberExpression", "010x"}, "VALUE"},
        {{"GetDateExpression", "2006", "0", "0", "maybe", "0", "false"},
         "WITH_DAY_OF_WEEK: 'maybe' is not true or false"},
        {{"GetDateExpression", "2006", "0", "0", "false", "0", "TRUE"}, "ALTERNATE_FORM"},
        {{"GetScheduleExpression", "2006-02-29T10:00", "2006-03-01T11:00"}, "START"},
        {{"GetScheduleExpression", "2006-03-01T10:00", "2006-03-01T24:00"}, "END"},
        {{"GetScheduleExpression", "2006-03-01 10:00", "2006-03-01T11:00"}, "START"},
        {{"GetScheduleExpression", "2006-03-01T10:00:00", "2006-03-01T11:00"}, "START"},
        {{"GetProgramStartExpression", "2006-03-01T10:00", "NHK", "x", "1"}, "CHANNEL_KIND"},
        {{"GetProgramStartExpression", "2006-03-01T10:00", "NHK", "1"},
         "START CHANNEL_NAME CHANNEL_KIND CHANNEL_NUMBER"},
        {{"GetChannelExpression", "NHK", "1", "1e3"}, "CHANNEL_NUMBER"},
    };
    for (const auto& c : cases) {
        const auto result = RunProcess(STANDARD_COMMAND, say(c.args), kEnglish);
        EXPECT_EQ(result.exitCode, 2) << shown(c.args) << result.out;
        EXPECT_NE(result.err.find(c.named), std::string::npos) << c.named << " in " << result.err;
    }
}

// '--' makes every later word an argument, wherever it stands among them; a
// word that begins with '-' and is no number, given before any '--', is named
// with the way to give it.
TEST_F(SayCommand, DashArgumentsGoAfterTheMarkWhereverItStands) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string out; // or the text the error names
    };
    // A negative number passes before '--', but -t does not, because it is no number. '--' works
    // even ahead of the operation name, and only the first '--' is the mark, so a second one is
    // text. Values after '--' are still checked by their operation, so -5 fails as BYTES. A '-t'
    // given before the mark is refused even though a '--' comes later.
    const std::vector<Case> cases{
        {{"GetTextNumberExpression", "t", "-3"}, 0, "t (-3)\n"},
        {{"GetTextNumberExpression", "--", "-t", "-3"}, 0, "-t (-3)\n"},
        {{"GetTextNumberExpression", "t", "--", "-3"}, 0, "t (-3)\n"},
        {{"GetTextNumberExpression", "t", "--", "3"}, 0, "t (3)\n"},
        {{"--", "GetTextNumberExpression", "-t", "-3"}, 0, "-t (-3)\n"},
        {{"GetTextNumberExpression", "--", "--", "-3"}, 0, "-- (-3)\n"},
        {{"GetTextNumberExpression", "--", "--help", "0"}, 0, "--help (0)\n"},
        {{"GetChannelExpression", "a", "--", "-1", "-2"}, 0, "a\n"},
        {{"GetTextNumberExpression", "-t", "3"}, 2, "'-t' is not an option of standard say"},
        {{"GetTextNumberExpression", "t", "--x"}, 2, "'--x' is not an option of standard say"},
        {{"GetTextNumberExpression", "-t", "--", "3"}, 2, "'-t' is not an option of standard say"},
        {{"GetByteSizeExpression", "--", "-5"}, 2, "BYTES: '-5' is not a 64-bit unsigned number"},
        {{"GetNumberExpression", "--", "-x"}, 2, "VALUE: '-x' is not a 32-bit number"},
        {{"GetNumberExpression", "--", "-5", "-6"}, 2, "takes 1 argument (VALUE), 2 given"},
    };
    for (const auto& c : cases) {
        const auto result = RunProcess(STANDARD_COMMAND, say(c.args), kEnglish);
        EXPECT_EQ(result.exitCode, c.exitCode) << shown(c.args) << result.err;
        if (c.exitCode == 0) {
            EXPECT_EQ(result.out, c.out) << shown(c.args);
        } else {
            EXPECT_NE(result.err.find(c.out), std::string::npos) << c.out << " in " << result.err;
            // A refused option word must also be told to go after '--'.
            if (c.out.find("not an option") != std::string::npos) {
                EXPECT_NE(result.err.find("goes after '--'"), std::string::npos) << result.err;
            }
        }
    }
}

TEST_F(SayCommand, HelpListsEveryOperationWithItsArguments) {
    // The trailing line end on each expected line means no further argument name may follow it.
    const auto help = RunProcess(STANDARD_COMMAND, {"say", "--help"});
    ASSERT_EQ(help.exitCode, 0);
    for (const char* line :
         {"GetDateExpression YEAR MONTH DAY WITH_DAY_OF_WEEK DAY_OF_WEEK ALTERNATE_FORM\n",
          "GetTodayFileName\n", "GetChannelExpression CHANNEL_NAME CHANNEL_KIND CHANNEL_NUMBER\n",
          "GetTextNumberExpression TEXT VALUE\n", "ParseStationProgramText LINE\n",
          "GetTroubleExpressionFromException CODE CONTEXT FILE_NUMBER LINE\n"}) {
        EXPECT_NE(help.out.find(line), std::string::npos) << line;
    }
}

} // namespace
