/*
 * Checks how the translator turns a station name, station number and program title into one
 * comma-separated line of Key=value fields, and how it reads such a line back. Composing quotes
 * any field containing a comma or quote mark and doubles the quotes inside it; parsing splits the
 * line with the same rules and sets only the members whose keys it finds. Most tests round-trip
 * values or parse hand-written lines into a program whose members all start as "old". A planted
 * failure counter shows how far splitting, escaping and parsing get when a string operation fails.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "Standard/IStandardExpressionTranslator.h"
#include "System/Win32/Types.h"
#include "translator/CodesTestSupport.h"
#include "translator/StationTextFormat.h"

namespace {

using namespace Halden::Qm;
using Standard::StationProgram;
using System::String;
using System::Win32::S_OK;
using Testing::TranslatorObject;

// Builds the struct in the order name, number, title, so every test case reads in that order.
StationProgram program(std::u16string_view name, std::u16string_view number, std::u16string_view title) {
    return StationProgram{String(name), String(number), String(title)};
}

// Compares member by member, with the line or label as the failure message, so a mismatch shows
// which member differs.
void expectProgram(const StationProgram& actual, const StationProgram& expected, const std::string& what) {
    EXPECT_EQ(actual.StationName, expected.StationName) << what;
    EXPECT_EQ(actual.StationNumber, expected.StationNumber) << what;
    EXPECT_EQ(actual.ProgramTitle, expected.ProgramTitle) << what;
}

// Composed lines, and that each reads back to the values it was made from.
TEST(StationText, ComposeQuotesAndReadsBack) {
    struct Case {
        StationProgram values;
        std::u16string line;
    };
    // Lone surrogate halves and an embedded NUL must survive compose and parse unchanged; the last
    // case shows they are not quoted.
    const std::u16string lone = std::u16string(u"x") + char16_t(0xD800) + u"y" + char16_t(0xDFFF);
    const std::u16string withNul = std::u16string(u"a") + char16_t(0) + u"b";
    const std::vector<Case> cases{
        {program(u"NHK", u"011", u"News"), u"StationName=NHK,StationNumber=011,ProgramTitle=News"},
        {program(u"", u"", u""), u"StationName=,StationNumber=,ProgramTitle="},
        {program(u"X", u"1", u"a,b"), u"StationName=X,StationNumber=1,\"ProgramTitle=a,b\""},
        {program(u"say \"hi\"", u"2", u"t"),
         u"\"StationName=say \"\"hi\"\"\",StationNumber=2,ProgramTitle=t"},
        {program(u"\"", u",", u"\",\""),
         u"\"StationName=\"\"\",\"StationNumber=,\",\"ProgramTitle=\"\",\"\"\""},
        {program(u"trailing  ", u"in side", u"日本語の番組"),
         u"StationName=trailing  ,StationNumber=in side,ProgramTitle=日本語の番組"},
        {program(lone, withNul, u"=x="),
         u"StationName=" + lone + u",StationNumber=" + withNul + u",ProgramTitle==x="},
    };
    TranslatorObject translator;
    for (const Case& c : cases) {
        // The line starts non-empty so the test proves compose replaces its content rather than
        // appending to it.
        String line(u"previous");
        ASSERT_EQ(translator->ComposeStationProgramText(c.values, line), S_OK);
        EXPECT_EQ(line.Str(), c.line);
        // Parse starts from non-empty members, so a field the line did not carry would show up as
        // "old" rather than matching by chance.
        StationProgram back = program(u"old", u"old", u"old");
        ASSERT_EQ(translator->ParseStationProgramText(back, line), S_OK);
        expectProgram(back, c.values, line.ToUtf8());
    }
}

// Values hundreds of thousands of units long, full of commas and starting with a quote, check that
// quoting and splitting have no length limit.
TEST(StationText, LongValuesReadBack) {
    const std::u16string longText(200000, u',');
    const StationProgram values = program(longText, u"\"" + longText, std::u16string(300000, u'a'));
    TranslatorObject translator;
    String line;
    ASSERT_EQ(translator->ComposeStationProgramText(values, line), S_OK);
    StationProgram back;
    ASSERT_EQ(translator->ParseStationProgramText(back, line), S_OK);
    expectProgram(back, values, "long values");
}

// Lines written by hand or by other programs: what each sets, starting from
// members that all hold "old".
TEST(StationText, ParseTakesMalformedLinesAsTheyCome) {
    struct Case {
        std::u16string line;
        StationProgram expected;
    };
    const std::vector<Case> cases{
        {u"ProgramTitle=T,StationName=N", program(u"N", u"old", u"T")},
        {u"StationNumber=5", program(u"old", u"5", u"old")},
        {u"StationName=   NHK", program(u"NHK", u"old", u"old")},
        {u"StationName=NHK   ", program(u"NHK   ", u"old", u"old")},
        {u"  \"ProgramTitle=a,b\"  ,StationNumber=3", program(u"old", u"3", u"a,b")},
        {u"  StationName=x", program(u"x", u"old", u"old")},
        {u"ProgramTitle=StationName=x", program(u"ProgramTitle=x", u"old", u"old")},
        {u"StationName=a StationName=b", program(u"a b", u"old", u"old")},
        {u"Foo=1,StationNumber=5,Bar", program(u"old", u"5", u"old")},
        {u"StationName=first,StationName=second", program(u"second", u"old", u"old")},
        {u"stationname=lower,PROGRAMTITLE=upper", program(u"old", u"old", u"old")},
        {u"StationName", program(u"old", u"old", u"old")},
        {u"StationName=a\"\"b", program(u"a\"b", u"old", u"old")},
        {u"StationName=", program(u"", u"old", u"old")},
        // An unbalanced quote keeps the commas after it inside one field.
        {u"\"StationName=a,StationNumber=1", program(u"a,StationNumber=1", u"old", u"old")},
        {u"StationNumber=1,\"ProgramTitle=a,StationName=b", program(u"ProgramTitle=a,b", u"1", u"old")},
        // What is left after a comma, when it begins with a comma, is one
        // field to the end of the line.
        {u"StationName=a,,ProgramTitle=b", program(u"a", u"old", u",b")},
        {u",StationNumber=7", program(u"old", u",7", u"old")},
        {u"StationNumber=1,,StationName=x,ProgramTitle=y", program(u",x,ProgramTitle=y", u"1", u"old")},
        {u",,,", program(u"old", u"old", u"old")},
        {u"", program(u"old", u"old", u"old")},
        {u"StationNumber=9,", program(u"old", u"9", u"old")},
        // A quote followed by more text closes nothing and stays.
        {u"\"StationName=a\"tail,StationNumber=2", program(u"a\"tail", u"2", u"old")},
    };
    TranslatorObject translator;
    for (const Case& c : cases) {
        // Members start as "old", so each expected value shows whether parse set that member or
        // left it alone. Unknown keys and fields without "=" are ignored, keys are case-sensitive,
        // a repeated key keeps its last value, and spaces before a value are trimmed but spaces
        // after it are not.
        StationProgram parsed = program(u"old", u"old", u"old");
        ASSERT_EQ(translator->ParseStationProgramText(parsed, String(c.line)), S_OK);
        expectProgram(parsed, c.expected, String(c.line).ToUtf8());
    }
}

// SplitFields strips leading and trailing spaces around a quoted field, removes its outer quotes,
// and turns each doubled quote into one. A missing closing quote still yields the text after the
// opening one.
TEST(StationText, FieldsLoseTheirQuotes) {
    namespace Format = Standard::StationText;
    struct Case {
        std::u16string line;
        std::vector<std::u16string> fields;
    };
    const std::vector<Case> cases{
        {u"a,b", {u"a", u"b"}},
        {u"\"a,b\",c", {u"a,b", u"c"}},
        {u"\"\"", {u"\""}},
        {u"\" x \"", {u" x "}},
        {u"  \"x\"\"y\"  ", {u"x\"y"}},
        {u"x\"\"\"\"y", {u"x\"\"y"}},
        {u"\"x", {u"x"}},
        {u"a,,b", {u"a", u",b"}},
        {u",a,b", {u",a,b"}},
        {u"a,", {u"a"}},
        // The closing quote is sought back to the second unit after the
        // opening one: a quote right after it is no closing quote.
        {u"\"\"  ", {u"\"  "}},
        {u"\"\"\"", {u"\""}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Format::SplitFields(c.line), c.fields) << String(c.line).ToUtf8();
    }
    // QuoteField changes only text holding a comma or quote. Two quotes become six, because each
    // quote is doubled and the result is wrapped, and empty text stays empty.
    EXPECT_EQ(Format::QuoteField(u"plain"), u"plain");
    EXPECT_EQ(Format::QuoteField(u"a,b"), u"\"a,b\"");
    EXPECT_EQ(Format::QuoteField(u"\"\""), u"\"\"\"\"\"\"");
    EXPECT_EQ(Format::QuoteField(u""), u"");
}

// A string operation that fails while splitting or escaping (an exhausted
// heap, planted here) ends that step only: the fields gathered or escaped so
// far stand and the operation still answers S_OK.
TEST(StationText, FailedStringOperationEndsOnlyThatStep) {
    namespace Format = Standard::StationText;
    // A count of n lets the first n string operations succeed and fails every one after that.
    struct ParseCase {
        std::size_t before; // string operations that succeed
        StationProgram expected;
    };
    const std::vector<ParseCase> parseCases{
        {0, program(u"old", u"old", u"old")},
        {1, program(u"N", u"old", u"old")},
        {2, program(u"N", u"1", u"old")},
    };
    TranslatorObject translator;
    for (const ParseCase& c : parseCases) {
        StationProgram parsed = program(u"old", u"old", u"old");
        // Each call to FailStringOperationAfter replaces the previous limit. Resetting to nullopt
        // right after the call under test matters, because the comparison and the next case's
        // setup also do string work.
        Format::FailStringOperationAfter(c.before);
        EXPECT_EQ(translator->ParseStationProgramText(
                      parsed, String(u"StationName=N,StationNumber=1,ProgramTitle=T")),
                  S_OK);
        Format::FailStringOperationAfter(std::nullopt);
        expectProgram(parsed, c.expected, "failing after " + std::to_string(c.before));
    }

    struct ComposeCase {
        std::size_t before;
        std::u16string line;
    };
    // With no operation allowed, no field is escaped and the raw values are joined. One allowed
    // operation quotes the first field. A second changes nothing, since the number field needs no
    // quoting. A third escapes the title's quotes as well.
    const std::vector<ComposeCase> composeCases{
        {0, u"StationName=a,b,StationNumber=1,ProgramTitle=say \"x\""},
        {1, u"\"StationName=a,b\",StationNumber=1,ProgramTitle=say \"x\""},
        {2, u"\"StationName=a,b\",StationNumber=1,ProgramTitle=say \"x\""},
        {3, u"\"StationName=a,b\",StationNumber=1,\"ProgramTitle=say \"\"x\"\"\""},
    };
    for (const ComposeCase& c : composeCases) {
        String line(u"previous");
        Format::FailStringOperationAfter(c.before);
        EXPECT_EQ(translator->ComposeStationProgramText(program(u"a,b", u"1", u"say \"x\""), line), S_OK);
        Format::FailStringOperationAfter(std::nullopt);
        EXPECT_EQ(line.Str(), c.line) << "failing after " << c.before;
    }
}

} // namespace
