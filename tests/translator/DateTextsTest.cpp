/*
 * Checks the translator's date, time, day-of-week, schedule, program-start and file-name texts for
 * an English and a Japanese user, each pairing a shipped string table with a locale whose clock is
 * pinned. The host serves only the process's own locale, so each test builds its user and skips,
 * or passes over, the parts whose locale is not in force. Checking both languages takes one pass
 * per locale. Expected texts are literals, and the Japanese ones go through JapaneseAnswer when
 * the host's own Japanese pictures differ. Extra UserLocale objects override single locale items
 * to show that the translator reads the pictures and clock settings at each call.
 */
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <string>
#include <vector>

#include "Standard/IStandardExpressionTranslator.h"
#include "System/DateTime.h"
#include "System/Exception.h"
#include "support/TestPrefix.h"
#include "support/TestStrings.h"
#include "translator/CodesTestSupport.h"
#include "translator/UserLocale.h"

namespace {

using namespace Halden::Qm;
using Standard::ChannelInfo;
using System::DateTime;
using System::String;
using System::Host::LocaleItem;
using Testing::ShippedStrings;
using Testing::TranslatorObject;
using Testing::UserLocale;

// A user of one language: the string table and the locale together, the clock
// pinned to Tuesday 5 March 2024, 14:30:15.
struct User {
    // The table is installed before the locale because members are built in declaration order. The
    // clock is pinned after both, so defaults such as the current year and month are the same on
    // each run.
    explicit User(const char* language, const char* locale) : strings(language), userLocale(locale) {
        userLocale.PinClock(2024, 3, 5, 14, 30, 15);
    }
    // The locale is in force (see UserLocale::Here).
    bool Here() const noexcept { return userLocale.Here(); }
    ShippedStrings strings;
    UserLocale userLocale;
};

// The skip reason given when a test's locale is not the one the process runs in.
constexpr const char* kOtherLocale =
    "the host serves the process's own locale only: this runs in that locale's pass";

// English pairs the root table with en_US, and Japanese pairs the ja table with ja_JP.
struct English : User {
    English() : User("root", "en_US") {}
};
struct Japanese : User {
    Japanese() : User("ja", "ja_JP") {}
};

class DateTextsTest : public Testing::PrefixTest {
protected:
    TranslatorObject m_translator;
};

// The arguments of GetDateExpression in call order. A zero year, month or day leaves that field
// out, and alternate chooses the long form. dayOfWeek 0 to 6 names a day directly, and 7 takes it
// from the date.
struct DateCase {
    int year;
    int month;
    int day;
    bool withDayOfWeek;
    int dayOfWeek;
    bool alternate;
    const char16_t* expected;
};

// Wine 8's Japanese date pictures are not Windows' (docs/windows-host-services.md):
// its ShortDatePicture is yyyy/M/d where ICU and Windows have yyyy/MM/dd, and
// its LongDatePicture yyyy年M月d日dddd adds the weekday where Windows has
// yyyy'年'M'月'd'日'. Under Wine a Japanese expectation is Wine's answer from
// this table; everywhere else it is the one written in the test.
const std::map<std::u16string, const char16_t*> kWineJapanese{
    {u"2006/10/01", u"2006/10/1"},
    {u"2006/10/01(日)", u"2006/10/1(日)"},
    {u"2006年10月1日", u"2006年10月1日日曜日"},
    {u"2006年10月1日(日)", u"2006年10月1日日曜日(日)"},
    {u"2006年10月1日 21時", u"2006年10月1日日曜日 21時"},
    {u"2006年10月1日 25時", u"2006年10月1日日曜日 25時"},
    {u"2006/10/01(日) 23:30〜0:45", u"2006/10/1(日) 23:30〜0:45"},
    {u"2006/10/01(日) 〜0:45", u"2006/10/1(日) 〜0:45"},
    {u"2006/10/01(日) 21:00 NHK %s", u"2006/10/1(日) 21:00 NHK %s"},
    {u"2024年3月5日", u"2024年3月5日火曜日"},
};

// Off that host this returns expected unchanged. On it, this returns the table's entry or, when
// there is none, expected itself, so texts that don't use the differing pictures, such as "10/1",
// need no entry.
const char16_t* JapaneseAnswer(const char16_t* expected) {
    if (!Testing::UnderWine()) {
        return expected;
    }
    const auto wine = kWineJapanese.find(expected);
    return wine != kWineJapanese.end() ? wine->second : expected;
}

// The message names the row by its fields and options; withDayOfWeek is not printed.
void expectDates(Standard::IStandardExpressionTranslator& translator, const std::vector<DateCase>& cases) {
    for (const DateCase& c : cases) {
        EXPECT_EQ(
            translator.GetDateExpression(c.year, c.month, c.day, c.withDayOfWeek, c.dayOfWeek, c.alternate),
            c.expected)
            << c.year << "-" << c.month << "-" << c.day << " day " << c.dayOfWeek << " alternate "
            << c.alternate;
    }
}

// Short forms use numbers or a short month name, and alternate forms use the long month name, with
// a weekday added for a full date. For the rows with index 7, the day comes from the completed
// date: a missing day becomes 1, so October 2006 gives the Sunday of 1 October 2006. A missing
// year becomes the pinned 2024, so 1 October gives Tuesday.
TEST_F(DateTextsTest, EnglishDateTemplateFollowsTheFieldsGiven) {
    const English user;
    if (!user.Here()) {
        GTEST_SKIP() << kOtherLocale;
    }
    expectDates(*m_translator, {
                                   {2006, 0, 0, false, 0, false, u"2006"},
                                   {2006, 10, 0, false, 0, false, u"Oct 2006"},
                                   {2006, 10, 1, false, 0, false, u"10/1/2006"},
                                   {0, 10, 1, false, 0, false, u"10/1"},
                                   {2006, 0, 0, false, 0, true, u"2006"},
                                   {2006, 10, 0, false, 0, true, u"October 2006"},
                                   {2006, 10, 1, false, 0, true, u"Sunday, October 1, 2006"},
                                   {0, 10, 1, false, 0, true, u"October 1"},
                                   // The year alone is 1 March (the current month) of that year,
                                   // a month and day fall in the current year.
                                   {2006, 0, 0, true, 7, false, u"2006 (Wed)"},
                                   {0, 10, 1, true, 7, false, u"10/1 (Tue)"},
                                   {2006, 10, 0, true, 7, false, u"Oct 2006 (Sun)"},
                               });
}

// A full short date pads the month and day to two digits, but month and day alone do not. A year
// alone takes its Japanese suffix in both forms.
TEST_F(DateTextsTest, JapaneseAlternateFormsUseYearMonthDay) {
    const Japanese user;
    if (!user.Here()) {
        GTEST_SKIP() << kOtherLocale;
    }
    std::vector<DateCase> cases{
        {2006, 0, 0, false, 0, false, u"2006年"},
        {2006, 10, 0, false, 0, false, u"2006/10"},
        {2006, 10, 1, false, 0, false, u"2006/10/01"},
        {0, 10, 1, false, 0, false, u"10/1"},
        {2006, 0, 0, false, 0, true, u"2006年"},
        {2006, 10, 0, false, 0, true, u"2006年10月"},
        {2006, 10, 1, false, 0, true, u"2006年10月1日"},
        {0, 10, 1, false, 0, true, u"10月1日"},
        // No space before the day of the week in Japanese.
        {2006, 10, 1, true, 7, false, u"2006/10/01(日)"},
        {2006, 10, 1, true, 7, true, u"2006年10月1日(日)"},
    };
    // The rewrite changes only this local copy, so the host check happens once per row before the
    // comparison.
    for (DateCase& c : cases) {
        c.expected = JapaneseAnswer(c.expected);
    }
    expectDates(*m_translator, cases);
}

// Index 7 takes the day from the date itself, so the leap day 2024-2-29 gives Thursday. Indices 0
// to 6 ignore the date, as 2006-10-1 shows with Wednesday and Saturday.
TEST_F(DateTextsTest, DayOfWeekByIndexOrFromTheDate) {
    const English user;
    if (!user.Here()) {
        GTEST_SKIP() << kOtherLocale;
    }
    expectDates(*m_translator, {
                                   // An index names its day whatever the date is.
                                   {2006, 10, 1, true, 0, false, u"10/1/2006 (Sun)"},
                                   {2006, 10, 1, true, 3, false, u"10/1/2006 (Wed)"},
                                   {2006, 10, 1, true, 6, false, u"10/1/2006 (Sat)"},
                                   {2006, 10, 1, true, 7, false, u"10/1/2006 (Sun)"},
                                   {2024, 2, 29, true, 7, false, u"2/29/2024 (Thu)"},
                                   // Any other index leaves the separator alone.
                                   {2006, 10, 1, true, 8, false, u"10/1/2006 "},
                                   {2006, 10, 1, true, 9, false, u"10/1/2006 "},
                                   {2006, 10, 1, true, -1, false, u"10/1/2006 "},
                                   {2006, 10, 1, true, INT_MIN, false, u"10/1/2006 "},
                               });
}

// Both forms turn an impossible date into empty text: 29 February in a non-leap year, month 13, 31
// April, negative fields, and 30 February with the year left out. The last stays impossible even
// though the year is filled in as the pinned leap year. In the two rows that add a day, index 2
// still gives Tuesday, because it does not need the date.
TEST_F(DateTextsTest, DatesThatDoNotExistGiveEmptyTexts) {
    const English user;
    if (!user.Here()) {
        GTEST_SKIP() << kOtherLocale;
    }
    expectDates(*m_translator, {
                                   {2023, 2, 29, false, 0, false, u""},
                                   {2006, 13, 1, false, 0, false, u""},
                                   {2006, 4, 31, false, 0, true, u""},
                                   {2006, 10, -1, false, 0, false, u""},
                                   {-1, 10, 1, false, 0, false, u""},
                                   {0, 2, 30, false, 0, false, u""},
                                   // The day text of a missing date is empty too; the separator stays.
                                   {2023, 2, 29, true, 7, false, u" "},
                                   {2023, 2, 29, true, 2, false, u" (Tue)"},
                               });
}

// The day is requested in each of these calls. These field sets have no template: nothing, a day
// alone, a year and day without a month in the short form, and a month alone or nothing in the
// alternate form. Each throws the loader's missing-resource exception instead of returning empty
// text.
TEST_F(DateTextsTest, UnsupportedFieldsFailAsAMissingString) {
    const English user;
    if (!user.Here()) {
        GTEST_SKIP() << kOtherLocale;
    }
    struct Fields {
        int year;
        int month;
        int day;
        bool alternate;
    };
    for (const Fields& f : {Fields{0, 0, 0, false}, Fields{0, 0, 1, false}, Fields{2006, 0, 1, false},
                            Fields{0, 10, 0, true}, Fields{0, 0, 0, true}}) {
        const auto error = Testing::ThrownBy<System::IO::IOException>(
            [&] { m_translator->GetDateExpression(f.year, f.month, f.day, true, 7, f.alternate); });
        EXPECT_EQ(error.GetMessageW(), u"指定されたリソースが見つからない") << f.year << f.month << f.day;
    }
}

// Names come from the locale, so NoStringTableFailsWithTheLoadersException can read them with no
// table. Each index outside 0 to 6 checked here gives Sunday, just as 7 does: INT_MAX, whose
// remainder by 7 is 1, still does not give Monday.
TEST_F(DateTextsTest, DayOfWeekNamesFromTheLocale) {
    struct Case {
        int dayOfWeek;
        bool fullName;
        const char16_t* english;
        const char16_t* japanese;
    };
    const std::vector<Case> cases{
        {0, true, u"Sunday", u"日曜日"},   {1, true, u"Monday", u"月曜日"},
        {6, true, u"Saturday", u"土曜日"}, {7, true, u"Sunday", u"日曜日"},
        {-1, true, u"Sunday", u"日曜日"},  {INT_MAX, true, u"Sunday", u"日曜日"},
        {0, false, u"Sun", u"日"},         {3, false, u"Wed", u"水"},
        {5, false, u"Fri", u"金"},         {-7, false, u"Sun", u"日"},
    };
    for (const bool japanese : {false, true}) {
        const User user(japanese ? "ja" : "root", japanese ? "ja_JP" : "en_US");
        if (!user.Here()) {
            continue; // the other locale's pass
        }
        for (const Case& c : cases) {
            const char16_t* expected = japanese ? c.japanese : c.english;
            // The second argument is never read.
            for (const int reserved : {0, -1, 12345}) {
                EXPECT_EQ(m_translator->GetDayOfWeekName(c.dayOfWeek, reserved, c.fullName), expected)
                    << c.dayOfWeek << " " << c.fullName;
            }
        }
    }
}

// Both getters return empty text for a time that does not exist, checking the second even when it
// is not shown. The hour is cut to its low 16 bits first, so 65545 shows as 9, while 24, 25 and -1
// stay invalid. In English 0 o'clock is 12 AM and noon is 12 PM.
TEST_F(DateTextsTest, TimesInTheLocalesClock) {
    struct Case {
        int hour;
        int minute;
        int second;
        const char16_t* english;
        const char16_t* englishWithSeconds;
        const char16_t* japanese;
        const char16_t* japaneseWithSeconds;
    };
    const std::vector<Case> cases{
        {21, 5, 9, u"9:05 PM", u"9:05:09 PM", u"21:05", u"21:05:09"},
        {0, 0, 0, u"12:00 AM", u"12:00:00 AM", u"0:00", u"0:00:00"},
        {12, 30, 59, u"12:30 PM", u"12:30:59 PM", u"12:30", u"12:30:59"},
        {23, 59, 59, u"11:59 PM", u"11:59:59 PM", u"23:59", u"23:59:59"},
        // Times that do not exist, also after the 16-bit cut.
        {24, 0, 0, u"", u"", u"", u""},
        {25, 0, 0, u"", u"", u"", u""},
        {-1, 0, 0, u"", u"", u"", u""},
        {10, 60, 0, u"", u"", u"", u""},
        {10, 0, 60, u"", u"", u"", u""}, // the second must exist even when not shown
        {65536 + 9, 15, 0, u"9:15 AM", u"9:15:00 AM", u"9:15", u"9:15:00"},
    };
    for (const bool japanese : {false, true}) {
        const User user(japanese ? "ja" : "root", japanese ? "ja_JP" : "en_US");
        if (!user.Here()) {
            continue; // the other locale's pass
        }
        for (const Case& c : cases) {
            EXPECT_EQ(m_translator->GetTimeExpression(c.hour, c.minute, c.second),
                      japanese ? c.japanese : c.english)
                << c.hour << ":" << c.minute << ":" << c.second;
            EXPECT_EQ(m_translator->GetTimeWithSecondsExpression(c.hour, c.minute, c.second),
                      japanese ? c.japaneseWithSeconds : c.englishWithSeconds)
                << c.hour << ":" << c.minute << ":" << c.second;
        }
    }
}

// TimeMarkerPosition 1 puts the marker before the hour, with a space in English and none in
// Japanese. Setting TwentyFourHourClock to 1 afterwards drops the marker at the next call, so the
// translator reads these items each time. The separator override shows the locale's separator is
// used for seconds too.
TEST_F(DateTextsTest, TwelveHourClockWithTheMarkerFirst) {
    if (const English user; user.Here()) {
        UserLocale markerFirst("en_US");
        markerFirst.Replace(LocaleItem::TimeMarkerPosition, u"1");
        markerFirst.Replace(LocaleItem::TimeSeparator, u".");
        EXPECT_EQ(m_translator->GetTimeExpression(21, 5, 0), u"PM 9.05");
        EXPECT_EQ(m_translator->GetTimeWithSecondsExpression(21, 5, 7), u"PM 9.05.07");
        markerFirst.Replace(LocaleItem::TwentyFourHourClock, u"1");
        EXPECT_EQ(m_translator->GetTimeExpression(21, 5, 0), u"21.05");
    }
    if (const Japanese japanese; japanese.Here()) {
        UserLocale twelveHours("ja_JP");
        twelveHours.Replace(LocaleItem::TwentyFourHourClock, u"0");
        twelveHours.Replace(LocaleItem::TimeMarkerPosition, u"1");
        EXPECT_EQ(m_translator->GetTimeExpression(21, 5, 0), u"午後9:05");
        EXPECT_EQ(m_translator->GetTimeWithSecondsExpression(9, 5, 7), u"午前9:05:07");
    }
}

// The date is the alternate form, followed by a space and the hour. In English the hour is a time
// on the hour in the locale's clock, so 24 is not a time and only the space remains. In Japanese a
// month without a day still works.
TEST_F(DateTextsTest, DateWithHour) {
    if (const English user; user.Here()) {
        EXPECT_EQ(m_translator->GetDateHourExpression(2006, 10, 1, 21), u"Sunday, October 1, 2006 9:00 PM");
        EXPECT_EQ(m_translator->GetDateHourExpression(0, 10, 1, 9), u"October 1 9:00 AM");
        EXPECT_EQ(m_translator->GetDateHourExpression(2006, 10, 1, 24), u"Sunday, October 1, 2006 ");
    }
    if (const Japanese user; user.Here()) {
        EXPECT_EQ(m_translator->GetDateHourExpression(2006, 10, 1, 21),
                  JapaneseAnswer(u"2006年10月1日 21時"));
        EXPECT_EQ(m_translator->GetDateHourExpression(2006, 10, 0, 5), u"2006年10月 5時");
        // The Japanese hour is a number, not a time: any value is shown.
        EXPECT_EQ(m_translator->GetDateHourExpression(2006, 10, 1, 25),
                  JapaneseAnswer(u"2006年10月1日 25時"));
    }
}

// The start is shown as the short date with its day of week, then both times joined by " - " in
// English or 〜 in Japanese. A start hour of 24 is not a time, so only the start time drops out and
// the date stays.
TEST_F(DateTextsTest, ScheduleShowsTheStartDateAndBothTimes) {
    const DateTime start(2006, 10, 1, 23, 30);
    const DateTime end(2006, 10, 2, 0, 45); // the next day: its date is not shown
    if (const English user; user.Here()) {
        EXPECT_EQ(m_translator->GetScheduleExpression(start, end), u"10/1/2006 (Sun) 11:30 PM - 12:45 AM");
    }
    if (const Japanese user; user.Here()) {
        EXPECT_EQ(m_translator->GetScheduleExpression(start, end),
                  JapaneseAnswer(u"2006/10/01(日) 23:30〜0:45"));
        EXPECT_EQ(m_translator->GetScheduleExpression(DateTime(2006, 10, 1, 24, 0), end),
                  JapaneseAnswer(u"2006/10/01(日) 〜0:45"));
        // A date that does not exist leaves its parts empty; one without fields fails as slot 0 does.
        EXPECT_EQ(m_translator->GetScheduleExpression(DateTime(2006, 2, 30, 25, 0), end), u" 〜0:45");
        EXPECT_THROW(m_translator->GetScheduleExpression(DateTime(0, 0, 0), end), System::IO::IOException);
    }
}

// The line is the short date with its day of week, the start time, and then the channel text. The
// "%s" in the name comes through untouched, so the name is not read as a format.
TEST_F(DateTextsTest, ProgramStartLine) {
    const DateTime start(2006, 10, 1, 21, 0);
    // A channel of kind 0 is shown by its name alone.
    const ChannelInfo channel{String(u"NHK %s"), 0, 1};
    if (const English user; user.Here()) {
        EXPECT_EQ(m_translator->GetProgramStartExpression(start, channel), u"10/1/2006 (Sun) 9:00 PM NHK %s");
    }
    if (const Japanese user; user.Here()) {
        EXPECT_EQ(m_translator->GetProgramStartExpression(start, channel),
                  JapaneseAnswer(u"2006/10/01(日) 21:00 NHK %s"));
    }
}

// Built from the pinned clock: English uses the short picture, so M/d/yyyy comes out with '-' for
// '/', and Japanese uses the long picture.
TEST_F(DateTextsTest, TodayFileNameIsTodaysDate) {
    if (const English user; user.Here()) {
        EXPECT_EQ(m_translator->GetTodayFileName(), u"3-5-2024");
    }
    if (const Japanese user; user.Here()) {
        EXPECT_EQ(m_translator->GetTodayFileName(), JapaneseAnswer(u"2024年3月5日"));
    }
}

// Each of the nine characters becomes one '-', so they give nine dashes in a row. Each overriding
// locale pins the same clock as the user before replacing its picture.
TEST_F(DateTextsTest, TodayFileNameReplacesEveryForbiddenCharacter) {
    // Pictures with each of the nine characters (and spaces) as quoted text.
    const std::u16string picture = u"yyyy' \\/:*?\"<>| 'M'-'d";
    if (const English user; user.Here()) {
        UserLocale odd("en_US");
        odd.PinClock(2024, 3, 5, 14, 30, 15);
        odd.Replace(LocaleItem::ShortDatePicture, picture);
        EXPECT_EQ(m_translator->GetTodayFileName(), u"2024 --------- 3-5");
    }
    if (const Japanese user; user.Here()) {
        UserLocale odd("ja_JP");
        odd.PinClock(2024, 3, 5, 14, 30, 15);
        odd.Replace(LocaleItem::LongDatePicture, picture);
        // Japanese uses the alternate (long) form and drops every space.
        EXPECT_EQ(m_translator->GetTodayFileName(), u"2024---------3-5");
    }
}

// Three rounds of alternating users make sure that switching table and locale back and forth
// carries nothing from one user to the next.
TEST_F(DateTextsTest, EnglishAndJapaneseSideBySide) {
    // Each locale keeps its own pictures however the users alternate.
    // (Where the host serves one locale per process, each pass sees its own.)
    for (int round = 0; round < 3; ++round) {
        if (const English user; user.Here()) {
            EXPECT_EQ(m_translator->GetDateExpression(2006, 10, 1, true, 7, true),
                      u"Sunday, October 1, 2006 (Sun)");
            EXPECT_EQ(m_translator->GetTimeExpression(21, 5, 0), u"9:05 PM");
        }
        if (const Japanese user; user.Here()) {
            EXPECT_EQ(m_translator->GetDateExpression(2006, 10, 1, true, 7, true),
                      JapaneseAnswer(u"2006年10月1日(日)"));
            EXPECT_EQ(m_translator->GetTimeExpression(21, 5, 0), u"21:05");
        }
    }
    // The Japanese table with an English locale: Japanese words in the
    // locale's order, a space before the day since the language is English.
    if (const User mixed("ja", "en_US"); mixed.Here()) {
        EXPECT_EQ(m_translator->GetDateExpression(2006, 10, 1, true, 0, false), u"10/1/2006 (日)");
    }
}

// Even a valid date needs the table, so the date text throws the loader's exception under
// NoStrings, while the day name, taken from the locale, does not throw.
TEST_F(DateTextsTest, NoStringTableFailsWithTheLoadersException) {
    const Testing::NoStrings none;
    UserLocale locale("en_US");
    const auto error = Testing::ThrownBy<System::IO::IOException>(
        [&] { m_translator->GetDateExpression(2006, 10, 1, false, 0, false); });
    EXPECT_EQ(error.GetMessageW(), u"インスタンスハンドルが設定されていない");
    EXPECT_NO_THROW(m_translator->GetDayOfWeekName(1, 0, true)); // from the locale alone
}

} // namespace
