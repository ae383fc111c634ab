/*
 * Tests two template fillers that take printf-style formats and a typed argument list.
 * FormatTemplate is lenient: it fills conversions in order with whatever argument comes next and
 * leaves conversions past the end blank. It copies %n and %p as text and cuts its result at a
 * length limit, 4096 units by default. FormatCheckedTemplate must print integers as the C
 * library's snprintf does, and it throws a System::Exception naming the conversion when a type, a
 * count or a conversion is wrong. FillTemplate takes plain values, each at its own type, and
 * rejects a mismatch in the same way.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "System/Exception.h"
#include "frame/TemplateFormat.h"

namespace {

using Halden::Qm::Standard::FillTemplate;
using Halden::Qm::Standard::FormatCheckedTemplate;
using Halden::Qm::Standard::FormatTemplate;
using Halden::Qm::Standard::TemplateArgument;

// One parameterised case: a template, its arguments in order, and the text expected back.
struct FormatCase {
    const char16_t* format;
    std::vector<TemplateArgument> arguments;
    const char16_t* expected;
};

class TemplateFormat : public ::testing::TestWithParam<FormatCase> {};

// Compares views, so the whole result is checked, including leading and trailing spaces.
TEST_P(TemplateFormat, FillsInOrder) {
    const auto& c = GetParam();
    EXPECT_EQ(FormatTemplate(c.format, c.arguments).View(), std::u16string_view(c.expected));
}

using I = std::int64_t;
using U = std::uint64_t;
using S = std::u16string_view;

INSTANTIATE_TEST_SUITE_P(
    Cases, TemplateFormat,
    ::testing::Values(
        FormatCase{
            u"%s|%s|%d|%d|%d|%d", {S(u"msg"), S(u"1234"), I(401), I(3), I(-1), I(7)}, u"msg|1234|401|3|-1|7"},
        FormatCase{
            u"%ls (%lu) %I64d %hs", {S(u"wide"), U(5), I(1) << 40, S(u"h")}, u"wide (5) 1099511627776 h"},
        FormatCase{u"[%5d|%-5d|%05d|%+d|%x|%X|%#o]",
                   {I(42), I(42), I(42), I(42), I(255), I(255), I(8)},
                   u"[   42|42   |00042|+42|ff|FF|010]"},
        FormatCase{u"[%6s|%-6s|%.2s]", {S(u"ab"), S(u"ab"), S(u"abc")}, u"[    ab|ab    |ab]"},
        FormatCase{u"%.1f GB %5.2f", {1.25, 3.14159}, u"1.2 GB  3.14"},
        FormatCase{u"100%% %c", {I(u'あ')}, u"100% あ"},
        // Mismatches and gaps never read beyond the arguments.
        FormatCase{u"%d and %s", {S(u"text"), I(12)}, u"text and 12"},
        FormatCase{u"%s %s %s %n %p", {S(u"one")}, u"one   %n %p"}, FormatCase{u"%", {}, u"%"}));

TEST(TemplateFormatLimits, HugeWidthIsCappedAndResultCut) {
    const std::vector<TemplateArgument> one{I(1)};
    // A width of 99999999999 does not overflow; the output stops at the default limit of 4096
    // units.
    EXPECT_EQ(FormatTemplate(u"%99999999999d", one).GetLength(), 4096);
    // An explicit limit of 4095 cuts the result there instead.
    EXPECT_EQ(FormatTemplate(u"%99999999999d", one, 4095).GetLength(), 4095);
    const std::u16string pair = std::u16string(9, u'a') + u"\U0001F600";
    // Nine 'a's and a surrogate pair make 11 units; a limit of 10 would split the pair, so the
    // pair is dropped and 9 units remain.
    EXPECT_EQ(FormatTemplate(pair, {}, 10).GetLength(), 9);
}

using I32 = std::int32_t;
using U32 = std::uint32_t;

// The lenient filler takes a number at its own width unless size letters say otherwise.
TEST(TemplateFormatLimits, LenientNumbersKeepTheirWidth) {
    const std::vector<TemplateArgument> arguments{I32(-1), I(-1), I(65535), U32(4294967295U)};
    // -1 prints as ffffffff as an int32 and as sixteen f's as an int64. %hd reads 65535 at 16 bits
    // as -1. %d reads the uint32 4294967295 as a signed 32-bit value, giving -1.
    EXPECT_EQ(FormatTemplate(u"%x %x %hd %d", arguments).View(), u"ffffffff ffffffffffffffff -1 -1");
    const std::vector<TemplateArgument> numbers{I(-42), I32(3)};
    // A number under %s still prints, and the 0 flag pads it with spaces, not zeros; an int32 3
    // under %.1f becomes 3.0.
    EXPECT_EQ(FormatTemplate(u"[%05s|%.1f]", numbers).View(), u"[  -42|3.0]");
}

// Widens byte by byte, which is enough for the ASCII formats and results used here.
std::u16string widen(const std::string& narrow) { return std::u16string(narrow.begin(), narrow.end()); }

// Integers come out as the C library prints an int of the same value.
// Where a C library departs from ISO C the expectation is ISO C's answer: the
// Windows C runtime (under Wine too) prints nothing for "%#.0o" of 0, where
// the alternate form must show a single 0 (C11 7.21.6.1); glibc prints "0".
const std::map<std::pair<std::string, int>, const char*> kIsoCWhereCLibrariesDiffer{
    {{"%#.0o", 0}, "0"},
};

TEST(CheckedTemplate, IntegersMatchTheCLibrary) {
    for (const char* format : {"%d",   "%i",    "%u",    "%x",    "%X",      "%o",     "%5d", "%-5d|", "%05d",
                               "%+d",  "% d",   "%.3d",  "%8.3d", "%-8.3d|", "%#x",    "%#X", "%#o",   "%08x",
                               "%.0d", "%+.0d", "%#.0o", "%#5x",  "%-+6d|",  "%0-6d|", "%+u", "%#.3x"}) {
        // INT_MIN and INT_MAX test the edges; with 0, %.0d prints nothing and %+.0d prints just
        // the sign.
        for (const int value : {0, 1, -1, 42, -42, 255, INT_MIN, INT_MAX}) {
            char expected[64];
            // The host C library's output is the expected text, so the checked filler must agree
            // with it for each format and value.
            std::snprintf(expected, sizeof expected, format, value);
            if (const auto iso = kIsoCWhereCLibrariesDiffer.find({format, value});
                iso != kIsoCWhereCLibrariesDiffer.end()) {
                // Where the table has an entry, the ISO C answer overwrites the library's output.
                std::snprintf(expected, sizeof expected, "%s", iso->second);
            }
            // Passed as an int32, which is what plain %d accepts in the checked filler.
            const std::vector<TemplateArgument> argument{I32(value)};
            EXPECT_EQ(FormatCheckedTemplate(widen(format), argument).Str(), widen(expected))
                << format << " " << value;
        }
    }
}

TEST(CheckedTemplate, SizeLettersGiveTheWidth) {
    struct Case {
        const char16_t* format;
        TemplateArgument argument;
        const char16_t* expected;
    };
    // Size letters narrow or widen the value. %hx keeps the low 16 bits of -1 (ffff), %hhd wraps
    // 200 to -56, and %I64d reads UINT64_MAX as -1. %hc of 0x141 keeps the low byte 0x41, giving
    // A. A lone high surrogate under %c becomes U+FFFD. Precision on %s counts UTF-16 units but
    // never splits a pair, so .1 gives nothing and .2 gives the whole emoji.
    for (const Case& c : std::vector<Case>{
             {u"%x", I32(-1), u"ffffffff"},
             {u"%hx", I32(-1), u"ffff"},
             {u"%hhx", I32(-1), u"ff"},
             {u"%hd", I32(65535), u"-1"},
             {u"%hu", I32(-1), u"65535"},
             {u"%hhd", I32(200), u"-56"},
             {u"%u", I32(-1), u"4294967295"},
             {u"%d", U32(4294967295U), u"-1"},
             {u"%lld", I(INT64_MIN), u"-9223372036854775808"},
             {u"%I64u", U(UINT64_MAX), u"18446744073709551615"},
             {u"%llx", I(-1), u"ffffffffffffffff"},
             {u"%jd", I(1) << 40, u"1099511627776"},
             {u"%I64d", U(UINT64_MAX), u"-1"},
             {u"%c", I32(u'あ'), u"あ"},
             {u"%lc", I32(u'A'), u"A"},
             {u"%hc", I32(0x141), u"A"},
             {u"[%3c]", I32(u'x'), u"[  x]"},
             {u"%c", I32(0xD800), u"\uFFFD"},
             {u"%s|%ls|%hs|%S", S(u"a"), u"a|a|a|a"},
             {u"%.1s", S(u"\U0001F600z"), u""},
             {u"%.2s", S(u"\U0001F600z"), u"\U0001F600"},
             {u"%-4s|", S(u"ab"), u"ab  |"},
             {u"%.2f", 2.345, u"2.35"},
             {u"%e", 1234.5, u"1.234500e+03"},
             {u"%G", 1e-10, u"1E-10"},
             {u"%lf %Lf", 0.5, u"0.500000 0.500000"},
             {u"%+08.2f", -1.5, u"-0001.50"},
             {u"%.3g", 0.9990234375, u"0.999"},
         }) {
        // Four copies of the argument, so formats with up to four conversions, such as the
        // %s|%ls|%hs|%S case, get one each.
        const std::vector<TemplateArgument> arguments{c.argument, c.argument, c.argument, c.argument};
        EXPECT_EQ(FormatCheckedTemplate(c.format, arguments).View(), std::u16string_view(c.expected))
            << Halden::Qm::System::String(c.format).ToUtf8();
    }
}

TEST(CheckedTemplate, HugeFloatingWidthsStayBounded) {
    const std::vector<TemplateArgument> huge{1e308};
    // 1e308 has 309 integer digits and a point, and the 99999-digit precision is cut to 4096
    // fractional digits: 309 + 1 + 4096.
    EXPECT_EQ(FormatCheckedTemplate(u"%.99999f", huge).GetLength(), 309 + 1 + 4096);
    // An integer's width is capped too, so %99999d gives 4096 units.
    EXPECT_EQ(FormatCheckedTemplate(u"%99999d", std::vector<TemplateArgument>{I32(1)}).GetLength(), 4096);
}

TEST(CheckedTemplate, MismatchesThrowNamingTheConversion) {
    struct Case {
        const char16_t* format;
        std::vector<TemplateArgument> arguments;
        const char16_t* message; // the end of the exception's message
    };
    // Conversions are numbered from 1 and quoted as written. The size letters fix the accepted
    // type: %d refuses 64-bit values, %lld refuses 32-bit ones, and %lu refuses even an unsigned
    // 64-bit value. For the ' flag only "%'" is quoted. A template ending in a lone % or in a size
    // letter with no conversion is incomplete.
    for (const Case& c : std::vector<Case>{
             {u"%d", {S(u"text")}, u"conversion 1 \"%d\" does not take a text"},
             {u"%s %s", {S(u"a"), I32(5)}, u"conversion 2 \"%s\" does not take a 32-bit integer"},
             {u"%d", {I(5)}, u"conversion 1 \"%d\" does not take a 64-bit integer"},
             {u"%lu", {U(5)}, u"conversion 1 \"%lu\" does not take an unsigned 64-bit integer"},
             {u"%lld", {I32(5)}, u"conversion 1 \"%lld\" does not take a 32-bit integer"},
             {u"%f", {I32(5)}, u"conversion 1 \"%f\" does not take a 32-bit integer"},
             {u"%d", {2.5}, u"conversion 1 \"%d\" does not take a double"},
             {u"%c", {S(u"c")}, u"conversion 1 \"%c\" does not take a text"},
             {u"%lls", {S(u"c")}, u"conversion 1 \"%lls\" does not take a text"},
             {u"%zd", {I32(5)}, u"conversion 1 \"%zd\" does not take a 32-bit integer"},
             {u"%d %d", {I32(1)}, u"conversion 2 \"%d\" has no argument (1 given)"},
             {u"%s", {}, u"conversion 1 \"%s\" has no argument (0 given)"},
             {u"%n", {I32(1)}, u"conversion 1 \"%n\" is not supported"},
             {u"%p", {I32(1)}, u"conversion 1 \"%p\" is not supported"},
             {u"%*d", {I32(3), I32(1)}, u"conversion 1 \"%*d\" is not supported"},
             {u"%.*f", {I32(3), 1.0}, u"conversion 1 \"%.*f\" is not supported"},
             {u"%'d", {I32(1)}, u"conversion 1 \"%'\" is not supported"},
             {u"%k", {I32(1)}, u"conversion 1 \"%k\" is not supported"},
             {u"100%", {}, u"conversion 1 \"%\" is incomplete"},
             {u"%5.2l", {I32(1)}, u"conversion 1 \"%5.2l\" is incomplete"},
         }) {
        try {
            FormatCheckedTemplate(c.format, c.arguments);
            ADD_FAILURE() << "no exception";
        } catch (const Halden::Qm::System::Exception& error) {
            const std::u16string message = error.GetMessageW().Str();
            // Only the message's start and end are checked; the quoted template lies between them.
            EXPECT_TRUE(message.starts_with(u"template \"") && message.ends_with(c.message))
                << error.GetMessageW().ToUtf8();
        }
    }
}

TEST(CheckedTemplate, UnusedTrailingArgumentsAreIgnored) {
    const std::vector<TemplateArgument> arguments{I32(1), S(u"unused"), 2.0};
    // Arguments after the last conversion are not an error, and %% needs no argument.
    EXPECT_EQ(FormatCheckedTemplate(u"%d item", arguments).View(), u"1 item");
    EXPECT_EQ(FormatCheckedTemplate(u"100%% sure", {}).View(), u"100% sure");
    EXPECT_EQ(FormatCheckedTemplate(u"", arguments).View(), u"");
}

TEST(CheckedTemplate, FillTemplateTakesEachValueAtItsOwnType) {
    const Halden::Qm::System::String name(u"Ch");
    const unsigned short hours = 65535;
    const short minus = -1;
    // unsigned short 65535 keeps its value under %d and short -1 stays -1, while the int -1 under
    // %x gives ffffffff, so each value is taken at its own type.
    EXPECT_EQ(FillTemplate(u"%s %d %d %x", name, hours, minus, -1).View(), u"Ch 65535 -1 ffffffff");
    EXPECT_EQ(FillTemplate(u"%u %llu %lld %.1f", 7U, std::uint64_t{1} << 63, std::int64_t{-5}, 0.25f).View(),
              u"7 9223372036854775808 -5 0.2");
    EXPECT_EQ(FillTemplate(u"%s|%s", u"literal", std::u16string(u"owned")).View(), u"literal|owned");
    EXPECT_EQ(FillTemplate(u"no arguments").View(), u"no arguments");
    // A 64-bit value under plain %d throws, as in the checked filler.
    EXPECT_THROW(FillTemplate(u"%d", std::int64_t{1}), Halden::Qm::System::Exception);
}

} // namespace
