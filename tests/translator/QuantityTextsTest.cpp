/*
 * Pins the exact text that the standard expression translator builds for durations, byte sizes,
 * bit rates, counts, numbers and quoted texts, each input checked against an expected string. The
 * EnglishQuantities fixture sets up an en_US user locale and skips unless the process runs in it,
 * and the Japanese test does the same for ja_JP. The duration tests share a table helper that
 * passes seconds to one translator method and prints the input on a mismatch. The last test
 * removes the string table and expects every template-reading call to throw the loader's
 * IOException, while an unknown bit-rate unit still returns empty without throwing.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Standard/IStandardExpressionTranslator.h"
#include "System/Exception.h"
#include "support/TestPrefix.h"
#include "support/TestStrings.h"
#include "translator/CodesTestSupport.h"
#include "translator/UserLocale.h"

namespace {

using namespace Halden::Qm;
using Standard::IStandardExpressionTranslator;
using System::String;
using System::Host::LocaleItem;
using Testing::ShippedStrings;
using Testing::TranslatorObject;
using Testing::UserLocale;

// Seconds in one hour, used to build inputs exactly on the minute, hour and wrap boundaries below.
constexpr std::int64_t kHour = 3600;

// Each TEST_F builds a new fixture, so every test starts with its own translator and no locale or
// string-table changes left over from earlier tests.
class QuantityTextsTest : public Testing::PrefixTest {
protected:
    TranslatorObject m_translator;
};

// Skip reason shared by the locale-bound tests: a locale that is not the process's own cannot be
// tested in this run.
constexpr const char* kOtherLocale =
    "the host serves the process's own locale only: this runs in that locale's pass";

class EnglishQuantities : public QuantityTextsTest {
protected:
    // Skipping here, after both members are built, means a run in another locale reports the tests
    // as skipped rather than failed.
    void SetUp() override {
        if (!m_locale.Here()) {
            GTEST_SKIP() << kOtherLocale;
        }
    }
    ShippedStrings m_strings{"root"};
    UserLocale m_locale{"en_US"};
};

struct DurationCase {
    std::int64_t seconds;
    const char16_t* expected;
};

// Streams the input seconds into a failed expectation, so a wrong entry in a long table can be
// found by its input.
void expectDurations(const std::function<String(std::int64_t)>& operation,
                     const std::vector<DurationCase>& cases) {
    for (const DurationCase& c : cases) {
        EXPECT_EQ(operation(c.seconds), c.expected) << c.seconds;
    }
}

// Minutes and seconds always appear, but hours only from one hour up. Large inputs show the hour
// count cut to 32 bits: INT64_MAX is 2562047788015215 hours plus 1807 s (30:07), and that hour
// count mod 2^32 is 1011703407. INT64_MIN has magnitude one second more, so it gives 30:08.
TEST_F(EnglishQuantities, DurationLeavesOutZeroHours) {
    expectDurations([this](std::int64_t s) { return m_translator->GetDurationExpression(s); },
                    {
                        {0, u"0:00"},
                        {59, u"0:59"},
                        {60, u"1:00"},
                        {kHour - 1, u"59:59"},
                        {kHour, u"1:00:00"},
                        {86399, u"23:59:59"},
                        {100 * kHour, u"100:00:00"},
                        // A negative length: the sign once, then the magnitudes.
                        {-1, u"-0:01"},
                        {-61, u"-1:01"},
                        {-kHour - 61, u"-1:01:01"},
                        // Hours are a 32-bit value: 2^32 hours count as none.
                        {(std::int64_t{1} << 32) * kHour, u"0:00"},
                        {((std::int64_t{1} << 32) + 1) * kHour, u"1:00:00"},
                        {(std::int64_t{1} << 31) * kHour, u"-2147483648:00:00"},
                        {INT64_MAX, u"1011703407:30:07"},
                        {INT64_MIN, u"-1011703407:30:08"},
                    });
}

// Whole minutes are truncated, not rounded, so 59 s gives "0 min" and 1:30:59 gives "1 hr 30 min".
// Once the input reaches an hour, the minutes are shown even when zero.
TEST_F(EnglishQuantities, HoursAndMinutesDropTheSeconds) {
    expectDurations([this](std::int64_t s) { return m_translator->GetHourMinuteDurationExpression(s); },
                    {
                        {0, u"0 min"},
                        {59, u"0 min"},
                        {kHour - 1, u"59 min"},
                        {kHour, u"1 hr 0 min"},
                        {kHour + 30 * 60 + 59, u"1 hr 30 min"},
                        {-90, u"-1 min"},
                        {-kHour, u"-1 hr 0 min"},
                        {INT64_MAX, u"1011703407 hr 30 min"},
                    });
}

// Hours always appear and are kept mod 65536. At 65536 hours the output wraps to zero, and
// INT64_MAX's 1011703407 hours mod 65536 gives 24175.
TEST_F(EnglishQuantities, ClockDurationsKeepSixteenBits) {
    expectDurations([this](std::int64_t s) { return m_translator->GetClockDurationExpression(s); },
                    {
                        {0, u"0:00:00"},
                        {59, u"0:00:59"},
                        {kHour + 61, u"1:01:01"},
                        {65535 * kHour, u"65535:00:00"},
                        {65536 * kHour, u"0:00:00"},
                        {65536 * kHour + kHour + 61, u"1:01:01"},
                        {-61, u"-0:01:01"},
                        {INT64_MAX, u"24175:30:07"},
                    });
    // The short clock form drops the seconds, and its hours wrap at 65536 as well: 235929600 s is
    // exactly 65536 h and prints as 0:00.
    expectDurations([this](std::int64_t s) { return m_translator->GetShortClockDurationExpression(s); },
                    {
                        {0, u"0:00"},
                        {59, u"0:00"},
                        {kHour + 60, u"1:01"},
                        {235929600, u"0:00"}, // 65536 hours
                        {-kHour - 60, u"-1:01"},
                    });
}

// The separator and minus sign come from the user locale, not from fixed text. This holds for all
// four duration forms, including the hr/min form's leading sign.
TEST_F(EnglishQuantities, LocaleGivesSeparatorAndSign) {
    m_locale.Replace(LocaleItem::TimeSeparator, u".");
    m_locale.Replace(LocaleItem::NegativeSign, u"\u2212");
    EXPECT_EQ(m_translator->GetDurationExpression(-kHour - 61), u"\u22121.01.01");
    EXPECT_EQ(m_translator->GetClockDurationExpression(61), u"0.01.01");
    EXPECT_EQ(m_translator->GetShortClockDurationExpression(-60), u"\u22120.01");
    EXPECT_EQ(m_translator->GetHourMinuteDurationExpression(-60), u"\u22121 min");
}

// The unit follows the size. Below 1024 bytes it is KB with three significant digits. Up to 1 MiB
// it is whole KB, truncated, so 1048575 gives 1023. Up to 1 GiB it is MB with one decimal,
// rounded, so 1073741823 gives 1024.0. From 1 GiB it is GB with two decimals.
TEST_F(EnglishQuantities, ByteSizeThresholds) {
    struct Case {
        std::uint64_t bytes;
        const char16_t* expected;
    };
    for (const Case& c : std::vector<Case>{
             {0, u"0 KB"},
             {1, u"0.000977 KB"},
             {1023, u"0.999 KB"},
             {1024, u"1 KB"},
             {1048575, u"1023 KB"},
             {1048576, u"1.0 MB"},
             {1572864, u"1.5 MB"},
             {1073741823, u"1024.0 MB"},
             {1073741824, u"1.00 GB"},
             {5368709120, u"5.00 GB"},
             {UINT64_MAX, u"17179869184.00 GB"},
         }) {
        EXPECT_EQ(m_translator->GetByteSizeExpression(c.bytes), c.expected) << c.bytes;
    }
}

// Unit 0 picks the scale itself: Mbps with an optional single decimal from 1,000,000 up, whole
// truncated kbps from 1000 up, and kbps with three decimals below that. Units 1 to 3 force Mbps,
// whole kbps or three-decimal kbps. Any other unit, negative included, gives an empty string.
TEST_F(EnglishQuantities, BitRateUnits) {
    struct Case {
        std::uint64_t rate;
        int unit;
        const char16_t* expected;
    };
    for (const Case& c : std::vector<Case>{
             {1500000, 0, u"1.5 Mbps"},
             {2000000, 0, u"2 Mbps"},
             {1000000, 0, u"1 Mbps"},
             {999999, 0, u"999 kbps"},
             {1000, 0, u"1 kbps"},
             {999, 0, u"0.999 kbps"},
             {0, 0, u"0.000 kbps"},
             {UINT64_MAX, 0, u"18446744073709.6 Mbps"},
             {500, 1, u"0.0 Mbps"},
             {0, 1, u"0 Mbps"},
             {3000000, 1, u"3 Mbps"},
             {1500000, 2, u"1500 kbps"},
             {999, 2, u"0 kbps"},
             {UINT64_MAX, 2, u"18446744073709551 kbps"},
             {1500, 3, u"1.500 kbps"},
             {1500000, 4, u""},
             {1500000, -1, u""},
             {1500000, INT_MAX, u""},
         }) {
        EXPECT_EQ(m_translator->GetBitRateExpression(c.rate, c.unit), c.expected)
            << c.rate << " unit " << c.unit;
    }
}

// The expected class and detail texts are read from the loaded string table by id, so the test
// follows the shipped wording. Rates of 10,000,000 and up, and below 1,000,000, fall back to the
// plain rate text. Each pair of rows sits on the two edges of one range.
TEST_F(EnglishQuantities, BitRateClassesAtTheirEdges) {
    ASSERT_TRUE(m_strings.Loaded());
    struct Case {
        std::uint64_t rate;
        std::uint32_t classId; // 0: the rate itself
        std::uint32_t detailId;
        const char16_t* rateText;
    };
    for (const Case& c : std::vector<Case>{
             {UINT64_MAX, 0, 0, u"18446744073709.6 Mbps"},
             {10000000, 0, 0, u"10 Mbps"},
             {9999999, 1001, 1001, nullptr},
             {7000000, 1001, 1001, nullptr},
             {6999999, 1000, 1000, nullptr},
             {3000000, 1000, 1000, nullptr},
             {2999999, 1002, 1052, nullptr},
             {2000000, 1002, 1052, nullptr},
             {1999999, 1002, 1051, nullptr},
             {1000000, 1002, 1051, nullptr},
             {999999, 0, 0, u"999 kbps"},
             {0, 0, 0, u"0.000 kbps"},
         }) {
        // With a zero id, the expected text is the row's rate text. That text is non-null exactly
        // in the rows whose ids are zero.
        const std::u16string classText = c.classId != 0 ? m_strings.Text(c.classId) : c.rateText;
        const std::u16string detailText = c.detailId != 0 ? m_strings.Text(c.detailId) : c.rateText;
        ASSERT_FALSE(classText.empty() || detailText.empty()) << c.rate;
        EXPECT_EQ(m_translator->GetBitRateClassExpression(c.rate).View(), classText) << c.rate;
        EXPECT_EQ(m_translator->GetBitRateClassDetailExpression(c.rate).View(), detailText) << c.rate;
    }
}

// Each number is placed into its template unchanged, including INT_MIN and negative counts. Only a
// count of zero swaps to its own wording.
TEST_F(EnglishQuantities, NumbersAndTextsInTheirTemplates) {
    EXPECT_EQ(m_translator->GetNumberExpression(7), u"No. 7");
    EXPECT_EQ(m_translator->GetNumberExpression(INT_MIN), u"No. -2147483648");
    EXPECT_EQ(m_translator->GetCountExpression(3), u"3 items");
    EXPECT_EQ(m_translator->GetCountExpression(0), u"None");
    EXPECT_EQ(m_translator->GetCountExpression(-1), u"-1 items");
    EXPECT_EQ(m_translator->GetNumberPairExpression(3, 10), u"3/10");
    EXPECT_EQ(m_translator->GetNumberPairExpression(INT_MAX, INT_MIN), u"2147483647/-2147483648");
    EXPECT_EQ(m_translator->GetNumberTextExpression(5), u"Number 5");
    EXPECT_EQ(m_translator->GetTextNumberExpression(String(u"Disc"), 2), u"Disc (2)");
}

// The inputs include format directives, lone surrogate halves, a character outside the BMP, an
// empty string and a 100000-unit string. Each must appear verbatim inside the quote or number
// template, so the text is never read as a format or validated.
TEST_F(EnglishQuantities, TextsPassThroughUnread) {
    const std::u16string longText(100000, u'x');
    for (const std::u16string& text :
         std::vector<std::u16string>{u"", u"abc", u"%d%s%n%p%", std::u16string(1, u'\xD800'),
                                     std::u16string(1, u'\xDC00') + u"tail", u"\U0001F600", longText}) {
        EXPECT_EQ(m_translator->GetQuotedTextExpression(String(text)).Str(), u"\"" + text + u"\"");
        EXPECT_EQ(m_translator->GetTextNumberExpression(String(text), -1).Str(), text + u" (-1)");
    }
}

// Both string table and locale are switched to Japanese here. The hr/min form then leaves out a
// zero hour part, and quotes and brackets use Japanese marks, while the clock duration and byte
// size keep the English forms.
TEST_F(QuantityTextsTest, JapaneseWording) {
    const ShippedStrings strings("ja");
    const UserLocale locale("ja_JP");
    if (!locale.Here()) {
        GTEST_SKIP() << kOtherLocale;
    }
    EXPECT_EQ(m_translator->GetHourMinuteDurationExpression(kHour + 30 * 60), u"1時間30分");
    EXPECT_EQ(m_translator->GetHourMinuteDurationExpression(59 * 60), u"59分");
    EXPECT_EQ(m_translator->GetDurationExpression(kHour + 61), u"1:01:01");
    EXPECT_EQ(m_translator->GetCountExpression(0), u"なし");
    EXPECT_EQ(m_translator->GetCountExpression(12), u"12件");
    EXPECT_EQ(m_translator->GetQuotedTextExpression(String(u"ニュース")), u"「ニュース」");
    EXPECT_EQ(m_translator->GetTextNumberExpression(String(u"ディスク"), 2), u"ディスク（2）");
    EXPECT_EQ(m_translator->GetByteSizeExpression(1073741824), u"1.00 GB");
    EXPECT_EQ(m_translator->GetBitRateClassExpression(8000000).View(), strings.Text(1001));
}

// With NoStrings in scope the translator has no string table, so duration, byte-size, class and
// count calls all fail the same way. The same message is expected whichever template the call
// needed.
TEST_F(QuantityTextsTest, NoStringTableFailsWithTheLoadersException) {
    const Testing::NoStrings none;
    const UserLocale locale("en_US");
    for (const auto& call : std::vector<std::function<void()>>{
             [this] { m_translator->GetDurationExpression(1); },
             [this] { m_translator->GetByteSizeExpression(1); },
             [this] { m_translator->GetBitRateClassExpression(5000000); },
             [this] { m_translator->GetCountExpression(0); },
         }) {
        // ThrownBy fails the test if the call throws nothing or throws another type.
        const auto error = Testing::ThrownBy<System::IO::IOException>(call);
        EXPECT_EQ(error.GetMessageW(), u"インスタンスハンドルが設定されていない");
    }
    // An unknown unit reads no template.
    EXPECT_EQ(m_translator->GetBitRateExpression(1, 9), u"");
}

} // namespace
