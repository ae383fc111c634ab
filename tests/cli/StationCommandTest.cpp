/*
 * Checks the station command. It composes a one-line station text from a name, a number and a
 * title, and parses such a line back into the three fields. Composed lines are read back through
 * parse in both plain and JSON form. Each subcommand is compared with the matching say operation,
 * and the tests also check which fields parse sets and which arguments are refused. plainFields
 * and json build the expected output, so each case lists only its values.
 */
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

// Each label is padded to the same width, so the values line up in one column, one field per line.
std::string plainFields(const std::string& name, const std::string& number, const std::string& title) {
    return "stationName:   " + name + "\nstationNumber: " + number + "\nprogramTitle:  " + title + "\n";
}

// Wraps text in double quotes and escapes only the double quotes: Say "Hi" becomes "Say \"Hi\"".
std::string json(const std::string& text) {
    std::string out = "\"";
    for (const char ch : text) {
        out += ch == '"' ? std::string("\\\"") : std::string(1, ch);
    }
    return out + "\"";
}

// compose prints the line itself, so `station parse "$(station compose ...)"`
// reads back the three values; --json gives each as JSON.
TEST_F(StationCommand, ComposedLinesReadBack) {
    struct Case {
        std::string name;
        std::string number;
        std::string title;
        std::string line;
    };
    // A field holding a comma or a quote is quoted whole, label included, with its inner quotes
    // doubled: Say "Hi" becomes "StationName=Say ""Hi""". An empty number still writes its label.
    const std::vector<Case> cases{
        {"NHK", "011", "News", "StationName=NHK,StationNumber=011,ProgramTitle=News"},
        {"NHK", "011", "a,b", "StationName=NHK,StationNumber=011,\"ProgramTitle=a,b\""},
        {"Say \"Hi\"", "", "t", "\"StationName=Say \"\"Hi\"\"\",StationNumber=,ProgramTitle=t"},
        {"日本", "1", "ニュース 7", "StationName=日本,StationNumber=1,ProgramTitle=ニュース 7"},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> values{c.name, c.number, c.title};
        std::vector<std::string> composeArgs{"station", "compose"};
        composeArgs.insert(composeArgs.end(), values.begin(), values.end());
        const auto composed = RunProcess(STANDARD_COMMAND, composeArgs);
        ASSERT_EQ(composed.exitCode, 0) << composed.err;
        EXPECT_EQ(composed.out, c.line + "\n");
        // The same arguments with --json: the line comes back as the value of text.
        composeArgs.push_back("--json");
        const auto composedJson = RunProcess(STANDARD_COMMAND, composeArgs);
        ASSERT_EQ(composedJson.exitCode, 0) << composedJson.err;
        EXPECT_EQ(composedJson.out, "{\"text\": " + json(c.line) + "}\n");
        // `say` prints the same line.
        const auto said =
            RunProcess(STANDARD_COMMAND, {"say", "ComposeStationProgramText", c.name, c.number, c.title});
        ASSERT_EQ(said.exitCode, 0) << said.err;
        EXPECT_EQ(said.out, composed.out);

        // The line as the shell's $(...) gives it: without its line end.
        const std::string line = composed.out.substr(0, composed.out.size() - 1);
        // The line goes as a single argument, so its quotes reach parse exactly as compose printed
        // them.
        const auto parsed = RunProcess(STANDARD_COMMAND, {"station", "parse", line});
        ASSERT_EQ(parsed.exitCode, 0) << parsed.err;
        EXPECT_EQ(parsed.out, plainFields(c.name, c.number, c.title));
        const auto parsedJson = RunProcess(STANDARD_COMMAND, {"station", "parse", "--json", line});
        ASSERT_EQ(parsedJson.exitCode, 0) << parsedJson.err;
        // The JSON fields come in a fixed order: name, number, title.
        EXPECT_EQ(parsedJson.out, "{\"stationName\": " + json(c.name) + ", \"stationNumber\": " +
                                      json(c.number) + ", \"programTitle\": " + json(c.title) + "}\n");
    }
}

TEST_F(StationCommand, ParseSetsOnlyTheFieldsNamed) {
    struct Case {
        std::string line;
        std::string name;
        std::string number;
        std::string title;
    };
    // Fields may come in any order, unknown labels are ignored and spaces after '=' are dropped.
    // An empty line gives three empty fields.
    const std::vector<Case> cases{
        {"ProgramTitle=x,StationName=A", "A", "", "x"},
        {"StationName=   padded", "padded", "", ""},
        {"Unknown=1", "", "", ""},
        {"", "", "", ""},
        // What follows a comma, when it begins with a comma, is one field.
        {"StationName=a,,ProgramTitle=b", "a", "", ",b"},
    };
    for (const auto& c : cases) {
        const auto result = RunProcess(STANDARD_COMMAND, {"station", "parse", c.line});
        ASSERT_EQ(result.exitCode, 0) << c.line << result.err;
        EXPECT_EQ(result.out, plainFields(c.name, c.number, c.title)) << c.line;
        // The say operation must print exactly what station parse prints for the same line; '--'
        // keeps the line from being read as an option.
        const auto said = RunProcess(STANDARD_COMMAND, {"say", "ParseStationProgramText", "--", c.line});
        ASSERT_EQ(said.exitCode, 0) << c.line << said.err;
        EXPECT_EQ(said.out, result.out) << c.line;
    }
}

TEST_F(StationCommand, BadArgumentsExitWithStatus2) {
    struct Case {
        std::vector<std::string> args;
        std::string named;
    };
    // compose takes exactly NAME, NUMBER and TITLE: with two words the missing TITLE is named, and
    // with four the extra d.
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
