#include <gtest/gtest.h>

#include <vector>

#include "frame/TemplateFormat.h"

namespace {

using Halden::Qm::Standard::FormatTemplate;
using Halden::Qm::Standard::TemplateArgument;

struct FormatCase {
    const char16_t* format;
    std::vector<TemplateArgument> arguments;
    const char16_t* expected;
};

class TemplateFormat : public ::testing::TestWithParam<FormatCase> {};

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
    EXPECT_EQ(FormatTemplate(u"%99999999999d", one).GetLength(), 4096);
    EXPECT_EQ(FormatTemplate(u"%99999999999d", one, 4095).GetLength(), 4095);
    const std::u16string pair = std::u16string(9, u'a') + u"\U0001F600";
    EXPECT_EQ(FormatTemplate(pair, {}, 10).GetLength(), 9);
}

} // namespace
