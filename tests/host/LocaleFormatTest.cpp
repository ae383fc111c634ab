/*
 * Checks that the Linux locale service renders dates and times from Windows-style pictures in
 * English and Japanese, and that it renders each locale's own pictures. dateOf and timeOf build
 * SystemTime values, and each Case row pairs a value and a picture with the text expected from
 * each locale. std::nullopt marks a value the service must refuse: a date or time that does not
 * exist, or a year outside the range it accepts. The tables show the picture rules. Letters are
 * counted in runs. Quotes make text literal. Letters of the other kind (time letters in a date
 * picture, date letters in a time picture) pass through unchanged.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "host/LocaleService.h"

namespace {

namespace Host = Halden::Qm::System::Host;

using Text = std::optional<std::u16string>;

// Only year, month and day are set. 2024-03-05 is a Tuesday while dayOfWeek is 6, so the ddd and
// dddd cases expecting Tue would catch a formatter that read the field.
Host::SystemTime dateOf(std::uint16_t year, std::uint16_t month, std::uint16_t day) {
    Host::SystemTime date;
    date.year = year;
    date.month = month;
    date.day = day;
    date.dayOfWeek = 6; // never read: the day of week comes from the date
    return date;
}

// Every time sits on 2024-03-05, a date that exists, so a refusal in the time cases can come only
// from the hour, minute or second.
Host::SystemTime timeOf(std::uint16_t hour, std::uint16_t minute, std::uint16_t second) {
    Host::SystemTime time = dateOf(2024, 3, 5);
    time.hour = hour;
    time.minute = minute;
    time.second = second;
    return time;
}

// One row of a picture table, shared by the date and time tests; a std::nullopt expectation means
// FormatDate or FormatTime must return no text at all.
struct Case {
    Host::SystemTime value;
    std::u16string_view picture;
    Text english;  // en_US
    Text japanese; // ja_JP
};

TEST(LocaleFormat, DatePicturesInEnglishAndJapanese) {
    const auto english = Host::MakeLinuxLocaleService("en_US");
    const auto japanese = Host::MakeLinuxLocaleService("ja_JP");
    const Host::SystemTime tuesday = dateOf(2024, 3, 5);
    const Host::SystemTime early = dateOf(2005, 11, 23);
    // Worked counts from the rows: y gives the year modulo 100 unpadded (2005 -> 5), yy pads it to
    // two (05), and three or more y give the whole year. Five d act as four. In Japanese, MMMM
    // gives 3月 just like MMM. The accepted years run from 1601 to 30827, so 1600 and 30828 are
    // refused, and the leap rule refuses 1900-02-29 but keeps 2000-02-29.
    const Case cases[] = {
        {tuesday, u"d", u"5", u"5"},
        {tuesday, u"dd", u"05", u"05"},
        {early, u"dd", u"23", u"23"},
        {tuesday, u"ddd", u"Tue", u"火"},
        {tuesday, u"dddd", u"Tuesday", u"火曜日"},
        {tuesday, u"ddddd", u"Tuesday", u"火曜日"},
        {tuesday, u"M", u"3", u"3"},
        {tuesday, u"MM", u"03", u"03"},
        {early, u"MM", u"11", u"11"},
        {tuesday, u"MMM", u"Mar", u"3月"},
        {tuesday, u"MMMM", u"March", u"3月"},
        {tuesday, u"y", u"24", u"24"},
        {early, u"y", u"5", u"5"},
        {early, u"yy", u"05", u"05"},
        {early, u"yyy", u"2005", u"2005"},
        {early, u"yyyy", u"2005", u"2005"},
        {dateOf(30827, 12, 31), u"yyyy", u"30827", u"30827"},
        {tuesday, u"g", u"AD", u"西暦"},
        {tuesday, u"gg yyyy", u"AD 2024", u"西暦 2024"},
        {tuesday, u"dddd, MMMM d, yyyy", u"Tuesday, March 5, 2024", u"火曜日, 3月 5, 2024"},
        {tuesday, u"yyyy'年'M'月'd'日'", u"2024年3月5日", u"2024年3月5日"},
        // Quotes: text inside is literal, two apostrophes are one.
        {tuesday, u"'d' d", u"d 5", u"d 5"},
        {tuesday, u"'It''s' d", u"It's 5", u"It's 5"},
        {tuesday, u"d''M", u"5'3", u"5'3"},
        {tuesday, u"d 'open", u"5 open", u"5 open"},
        // Letters that are not date letters, the time letters among them, stand as they are.
        {tuesday, u"h:m:s t x D Y", u"h:m:s t x D Y", u"h:m:s t x D Y"},
        {tuesday, u"", u"", u""},
        // Dates that do not exist, or lie outside the years a SYSTEMTIME holds.
        {dateOf(2023, 2, 29), u"d", std::nullopt, std::nullopt},
        {dateOf(2024, 2, 29), u"M/d", u"2/29", u"2/29"},
        {dateOf(1900, 2, 29), u"d", std::nullopt, std::nullopt},
        {dateOf(2000, 2, 29), u"d", u"29", u"29"},
        {dateOf(2024, 4, 31), u"d", std::nullopt, std::nullopt},
        {dateOf(2024, 13, 1), u"d", std::nullopt, std::nullopt},
        {dateOf(2024, 0, 1), u"d", std::nullopt, std::nullopt},
        {dateOf(2024, 1, 0), u"d", std::nullopt, std::nullopt},
        {dateOf(2024, 1, 32), u"d", std::nullopt, std::nullopt},
        {dateOf(1600, 12, 31), u"d", std::nullopt, std::nullopt},
        {dateOf(1601, 1, 1), u"dddd yyyy", u"Monday 1601", u"月曜日 1601"},
        {dateOf(30828, 1, 1), u"d", std::nullopt, std::nullopt},
    };
    // Both services get the same value and picture; the picture is copied into a u16string only so
    // a failure message can print it.
    for (const Case& c : cases) {
        const std::u16string picture(c.picture);
        EXPECT_EQ(english->FormatDate(c.value, c.picture), c.english)
            << "picture " << ::testing::PrintToString(picture);
        EXPECT_EQ(japanese->FormatDate(c.value, c.picture), c.japanese)
            << "picture " << ::testing::PrintToString(picture);
    }
}

// h is the 12-hour hour, so 13 gives 1 while 0 and 12 both give 12; three h act as two; t is the
// first character of the marker and tt the whole marker.
TEST(LocaleFormat, TimePicturesInEnglishAndJapanese) {
    const auto english = Host::MakeLinuxLocaleService("en_US");
    const auto japanese = Host::MakeLinuxLocaleService("ja_JP");
    const Host::SystemTime afternoon = timeOf(13, 5, 9);
    // Hour 24 is refused rather than read as midnight, and 60 minutes or 60 seconds is refused as
    // well, even where the picture shows only the hour.
    const Case cases[] = {
        {afternoon, u"h", u"1", u"1"},
        {afternoon, u"hh", u"01", u"01"},
        {afternoon, u"hhh", u"01", u"01"},
        {afternoon, u"H", u"13", u"13"},
        {timeOf(7, 0, 0), u"H", u"7", u"7"},
        {timeOf(7, 0, 0), u"HH", u"07", u"07"},
        {afternoon, u"m", u"5", u"5"},
        {afternoon, u"mm", u"05", u"05"},
        {afternoon, u"s", u"9", u"9"},
        {afternoon, u"ss", u"09", u"09"},
        {afternoon, u"t", u"P", u"午"},
        {afternoon, u"tt", u"PM", u"午後"},
        {timeOf(0, 0, 0), u"h tt", u"12 AM", u"12 午前"},
        {timeOf(11, 59, 59), u"hh:mm:ss tt", u"11:59:59 AM", u"11:59:59 午前"},
        {timeOf(12, 0, 0), u"h tt", u"12 PM", u"12 午後"},
        {timeOf(23, 59, 59), u"HH:mm:ss", u"23:59:59", u"23:59:59"},
        {afternoon, u"tth'時'mm'分'", u"PM1時05分", u"午後1時05分"},
        // Quotes, and the date letters, which stand as they are in a time picture.
        {afternoon, u"'h' h 'o''clock'", u"h 1 o'clock", u"h 1 o'clock"},
        {afternoon, u"d M y g H", u"d M y g 13", u"d M y g 13"},
        // Times that do not exist.
        {timeOf(24, 0, 0), u"H", std::nullopt, std::nullopt},
        {timeOf(25, 0, 0), u"H", std::nullopt, std::nullopt},
        {timeOf(10, 60, 0), u"H", std::nullopt, std::nullopt},
        {timeOf(10, 0, 60), u"H", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::u16string picture(c.picture);
        EXPECT_EQ(english->FormatTime(c.value, c.picture), c.english)
            << "picture " << ::testing::PrintToString(picture);
        EXPECT_EQ(japanese->FormatTime(c.value, c.picture), c.japanese)
            << "picture " << ::testing::PrintToString(picture);
    }
}

// Ties LocaleInfo to FormatDate: each locale's own short and long pictures are fetched and
// rendered for 2024-03-05, so the result is what a user of that locale would see.
TEST(LocaleFormat, TheLocalesOwnPicturesGiveTheirUsualTexts) {
    struct Locale {
        const char* name;
        Text shortDate;
        Text longDate;
    };
    const Host::SystemTime date = dateOf(2024, 3, 5);
    for (const Locale& l : {Locale{"en_US", u"3/5/2024", u"Tuesday, March 5, 2024"},
                            Locale{"ja_JP", u"2024/03/05", u"2024年3月5日"},
                            Locale{"de_DE", u"05.03.2024", u"Dienstag, 5. März 2024"}}) {
        const auto locale = Host::MakeLinuxLocaleService(l.name);
        EXPECT_EQ(locale->FormatDate(date, *locale->LocaleInfo(Host::LocaleItem::ShortDatePicture)),
                  l.shortDate)
            << l.name;
        EXPECT_EQ(locale->FormatDate(date, *locale->LocaleInfo(Host::LocaleItem::LongDatePicture)),
                  l.longDate)
            << l.name;
    }
}

TEST(LocaleFormat, MonthNamesTakeTheirFormBesideADayNumber) {
    // Russian and Finnish decline a month beside a day number; Windows shows
    // that form only there.
    const auto russian = Host::MakeLinuxLocaleService("ru_RU");
    const auto finnish = Host::MakeLinuxLocaleService("fi_FI");
    const Host::SystemTime date = dateOf(2024, 3, 5);
    EXPECT_EQ(russian->FormatDate(date, u"MMMM yyyy"), u"март 2024");
    // The same month comes out nominative when alone (март) and genitive after a day number
    // (марта).
    EXPECT_EQ(russian->FormatDate(date, u"d MMMM yyyy"), u"5 марта 2024");
    EXPECT_EQ(russian->FormatDate(date, u"dddd MMMM"), u"вторник март"); // a weekday is no day number
    EXPECT_EQ(finnish->FormatDate(date, u"MMMM"), u"maaliskuu");
    EXPECT_EQ(finnish->FormatDate(date, u"d. MMMM"), u"5. maaliskuuta");
}

} // namespace
