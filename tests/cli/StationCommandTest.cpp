#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Subprocess.h"
#include "support/TestPrefix.h"

namespace {

using Halden::Qm::Testing::RunProcess;
using StationCommand = Halden::Qm::Testing::PrefixTest;

std::string shown(const std::vector<std::string>& args) {
    std::string text;
    for (const auto& arg : args) {
        text += "'" + arg + "' ";
    }
    return text;
}

TEST_F(StationCommand, ComposedLinesReadBack) {
    struct Case {
        std::string name;
        std::string number;
        std::string title;
        std::string text; // JSON of the line
    };
    const std::vector<Case> cases{
        {"NHK", "011", "News", R"("StationName=NHK,StationNumber=011,ProgramTitle=News")"},
        {"NHK", "011", "a,b", R"("StationName=NHK,StationNumber=011,\"ProgramTitle=a,b\"")"},
        {"Say \"Hi\"", "", "t", R"("\"StationName=Say \"\"Hi\"\"\",StationNumber=,ProgramTitle=t")"},
        {"日本", "1", "ニュース 7", R"("StationName=日本,StationNumber=1,ProgramTitle=ニュース 7")"},
    };
    for (const auto& c : cases) {
        const auto composed = RunProcess(STANDARD_COMMAND, {"station", "compose", c.name, c.number, c.title});
        ASSERT_EQ(composed.exitCode, 0) << composed.err;
        EXPECT_EQ(composed.out, "{\"text\": " + c.text + "}\n");
        // The line itself, as `say` prints it, parses back to the three values.
        const auto line =
            RunProcess(STANDARD_COMMAND, {"say", "ComposeStationProgramText", c.name, c.number, c.title});
        ASSERT_EQ(line.exitCode, 0) << line.err;
        const auto parsed =
            RunProcess(STANDARD_COMMAND, {"station", "parse", line.out.substr(0, line.out.size() - 1)});
        ASSERT_EQ(parsed.exitCode, 0) << parsed.err;
        const auto json = [](const std::string& text) {
            std::string out = "\"";
            for (const char ch : text) {
                out += ch == '"' ? std::string("\\\"") : std::string(1, ch);
            }
            return out + "\"";
        };
        EXPECT_EQ(parsed.out, "{\"stationName\": " + json(c.name) + ", \"stationNumber\": " + json(c.number) +
                                  ", \"programTitle\": " + json(c.title) + "}\n");
    }
}

TEST_F(StationCommand, ParseSetsOnlyTheFieldsNamed) {
    struct Case {
        std::string line;
        std::string out;
    };
    const std::vector<Case> cases{
        {"ProgramTitle=x,StationName=A", R"({"stationName": "A", "stationNumber": "", "programTitle": "x"})"},
        {"StationName=   padded", R"({"stationName": "padded", "stationNumber": "", "programTitle": ""})"},
        {"Unknown=1", R"({"stationName": "", "stationNumber": "", "programTitle": ""})"},
        {"", R"({"stationName": "", "stationNumber": "", "programTitle": ""})"},
    };
    for (const auto& c : cases) {
        const auto result = RunProcess(STANDARD_COMMAND, {"station", "parse", c.line});
        ASSERT_EQ(result.exitCode, 0) << c.line << result.err;
        EXPECT_EQ(result.out, c.out + "\n") << c.line;
    }
}

TEST_F(StationCommand, BadArgumentsExitWithStatus2) {
    struct Case {
        std::vector<std::string> args;
        std::string named;
    };
    const std::vector<Case> cases{
        {{"station"}, "standard station needs a command (compose, parse)"},
        {{"station", "bogus"}, "'bogus' is not a command of standard station"},
        {{"station", "compose", "a", "b"}, "TITLE"},
        {{"station", "compose", "a", "b", "c", "d"}, "d"},
        {{"station", "parse"}, "LINE"},
    };
    for (const auto& c : cases) {
        const auto result = RunProcess(STANDARD_COMMAND, c.args);
        EXPECT_EQ(result.exitCode, 2) << shown(c.args);
        EXPECT_NE(result.err.find(c.named), std::string::npos) << c.named << " in " << result.err;
    }
}

} // namespace
