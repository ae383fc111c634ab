#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/LocaleService.h"
#include "host/windows/WindowsLocaleService.h"

// Run once with LC_ALL=en_US.UTF-8 and once with LC_ALL=ja_JP.UTF-8 (Wine takes
// the user's locale from it); each test compares with the known answers of the
// locale in force and skips under any other.

namespace {

using Halden::Qm::System::Host::LocaleItem;
using Halden::Qm::System::Host::LocaleService;
using Halden::Qm::System::Host::MakeWindowsLocaleService;
using Halden::Qm::System::Host::SystemTime;
using namespace std::string_view_literals;

enum class Known { English, Japanese };

bool underWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// Windows' answers; Wine 8's Japanese data (from CLDR) differs in the date
// pictures, and a test under Wine takes Wine's answer where one is given.
struct Answer {
    std::u16string_view english;
    std::u16string_view japanese;
    std::u16string_view wineJapanese = {};
    std::u16string_view of(Known locale) const {
        if (locale == Known::English) {
            return english;
        }
        return !wineJapanese.empty() && underWine() ? wineJapanese : japanese;
    }
};

class WindowsLocaleServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string name = m_locale->UserLocaleName();
        if (name == "en_US") {
            m_known = Known::English;
        } else if (name == "ja_JP") {
            m_known = Known::Japanese;
        } else {
            GTEST_SKIP() << "the user default locale is " << name
                         << "; run with LC_ALL=en_US.UTF-8 or LC_ALL=ja_JP.UTF-8";
        }
    }

    std::unique_ptr<LocaleService> m_locale = MakeWindowsLocaleService();
    Known m_known = Known::English;
};

SystemTime dateOf(std::uint16_t year, std::uint16_t month, std::uint16_t day) {
    SystemTime date;
    date.year = year;
    date.month = month;
    date.day = day;
    return date;
}

SystemTime timeOf(std::uint16_t hour, std::uint16_t minute, std::uint16_t second) {
    SystemTime time;
    time.hour = hour;
    time.minute = minute;
    time.second = second;
    return time;
}

TEST_F(WindowsLocaleServiceTest, ItemsAreTheLocalesDefaults) {
    const struct {
        LocaleItem item;
        Answer answer;
    } cases[] = {
        {LocaleItem::ShortDatePicture, {u"M/d/yyyy", u"yyyy/MM/dd", u"yyyy/M/d"}},
        {LocaleItem::LongDatePicture, {u"dddd, MMMM d, yyyy", u"yyyy'年'M'月'd'日'", u"yyyy年M月d日dddd"}},
        {LocaleItem::TimeSeparator, {u":", u":"}},
        {LocaleItem::TwentyFourHourClock, {u"0", u"1"}},
        {LocaleItem::TimeMarkerPosition, {u"0", u"0"}},
        {LocaleItem::DayName1, {u"Monday", u"月曜日"}},
        {static_cast<LocaleItem>(static_cast<std::uint32_t>(LocaleItem::DayName1) + 6),
         {u"Sunday", u"日曜日"}},
        {LocaleItem::AbbreviatedDayName1, {u"Mon", u"月"}},
        {LocaleItem::NegativeSign, {u"-", u"-"}},
        {LocaleItem::Iso639LanguageName, {u"en", u"ja"}},
        {LocaleItem::Iso3166CountryName, {u"US", u"JP"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(m_locale->LocaleInfo(c.item), std::u16string(c.answer.of(m_known)))
            << static_cast<std::uint32_t>(c.item);
    }
    // An item outside the interface's list is nothing, as on every host.
    EXPECT_EQ(m_locale->LocaleInfo(static_cast<LocaleItem>(0x1009)), std::nullopt); // the calendar type
}

TEST_F(WindowsLocaleServiceTest, DatePicturesRenderTheDate) {
    const struct {
        std::u16string_view picture;
        Answer answer;
    } cases[] = {
        {u"d dd ddd dddd", {u"5 05 Tue Tuesday", u"5 05 火 火曜日"}},
        {u"M MM MMMM", {u"3 03 March", u"3 03 3月"}},
        {u"MMM", {u"Mar", u"3", u"3月"}},
        {u"y yy yyyy", {u"24 24 2024", u"24 24 2024"}},
        {u"yyyy/MM/dd", {u"2024/03/05", u"2024/03/05"}},
        {u"yyyy'年'M'月'd'日'", {u"2024年3月5日", u"2024年3月5日"}},
        {u"'It''s' d", {u"It's 5", u"It's 5"}},
        {u"", {u"", u""}},
        {u"d\0d"sv,
         {u"5\0"
          u"5"sv,
          u"5\0"
          u"5"sv}}, // a NUL stands as it is
        {u"'d\0d'"sv, {u"d\0d"sv, u"d\0d"sv}},
        {u"'a\0'd"sv,
         {u"a\0"
          u"5"sv,
          u"a\0"
          u"5"sv}}, // the quote closes after the NUL
        {u"'a\0''b'd"sv,
         {u"a\0'b5"sv, u"a\0'b5"sv}}, // a doubled apostrophe after it // and leaves a quote open
    };
    SystemTime date = dateOf(2024, 3, 5);
    date.dayOfWeek = 3; // wrong: the weekday comes from the date
    date.hour = 99;     // not the date formatter's to read
    for (const auto& c : cases) {
        const auto text = m_locale->FormatDate(date, c.picture);
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(*text, c.answer.of(m_known)) << std::string(c.picture.begin(), c.picture.end());
    }
}

// Texts longer than a first guess of their size are whole.
TEST_F(WindowsLocaleServiceTest, LongTextsAreWhole) {
    std::u16string picture;
    std::u16string expected;
    for (int round = 0; round < 100; ++round) {
        picture += u"dddd ";
        expected += m_known == Known::English ? u"Tuesday " : u"火曜日 ";
    }
    EXPECT_EQ(m_locale->FormatDate(dateOf(2024, 3, 5), picture), expected);
    picture.clear();
    expected.clear();
    for (int round = 0; round < 100; ++round) {
        picture += u"HH:mm tt ";
        expected += m_known == Known::English ? u"13:07 PM " : u"13:07 午後 ";
    }
    EXPECT_EQ(m_locale->FormatTime(timeOf(13, 7, 0), picture), expected);
    // One part whose text outgrows the first buffer (133 units in English).
    picture.clear();
    expected.clear();
    for (int round = 0; round < 7; ++round) {
        picture += u"dddd,MMMM";
        expected += m_known == Known::English ? u"Wednesday,September" : u"水曜日,9月";
    }
    EXPECT_EQ(m_locale->FormatDate(dateOf(2024, 9, 4), picture), expected);
    // A long quoted text, with picture letters and a doubled apostrophe in it.
    const std::u16string quoted = std::u16string(150, u'd') + u"''" + std::u16string(150, u' ') + u"x";
    EXPECT_EQ(m_locale->FormatDate(dateOf(2024, 3, 5), u"d'" + quoted + u"'d"),
              u"5" + std::u16string(150, u'd') + u"'" + std::u16string(150, u' ') + u"x5");
}

TEST_F(WindowsLocaleServiceTest, TimePicturesRenderTheTime) {
    const struct {
        SystemTime time;
        std::u16string_view picture;
        Answer answer;
    } cases[] = {
        {timeOf(13, 7, 9), u"h:mm:ss tt", {u"1:07:09 PM", u"1:07:09 午後"}},
        {timeOf(13, 7, 9), u"hh H HH m s t", {u"01 13 13 7 9 P", u"01 13 13 7 9 午"}},
        {timeOf(0, 0, 0), u"h hh H tt", {u"12 12 0 AM", u"12 12 0 午前"}},
        {timeOf(23, 59, 59), u"HH:mm:ss", {u"23:59:59", u"23:59:59"}},
        {timeOf(9, 5, 0), u"'h' H'時'mm'分'", {u"h 9時05分", u"h 9時05分"}},
        // The marker is the locale's own, placed whatever quotes stand beside it.
        {timeOf(13, 0, 0), u"tt'x''t'", {u"PMx't", u"午後x't"}},
        {timeOf(1, 0, 0), u"'a'tt'b'", {u"aAMb", u"a午前b"}},
        {timeOf(1, 0, 0), u"'tt' t", {u"tt A", u"tt 午"}},
        {timeOf(1, 0, 0), u"h'\0'tt\0t"sv, {u"1\0AM\0A"sv, u"1\0午前\0午"sv}},
    };
    for (const auto& c : cases) {
        SystemTime time = c.time;
        time.year = 0; // not the time formatter's to read
        time.month = 77;
        time.milliseconds = 5000;
        const auto text = m_locale->FormatTime(time, c.picture);
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(*text, c.answer.of(m_known)) << std::string(c.picture.begin(), c.picture.end());
    }
}

// The system renders the locale's own pictures in one call; the text is the
// one the picture LocaleInfo gives renders, for every date and for none.
TEST_F(WindowsLocaleServiceTest, TheLocalesOwnPicturesRenderAsTheirPicturesDo) {
    const SystemTime dates[] = {dateOf(2006, 10, 1),   dateOf(2024, 2, 29), dateOf(1601, 1, 1),
                                dateOf(30827, 12, 31), dateOf(2023, 2, 29), dateOf(2024, 13, 1)};
    for (const LocaleItem item : {LocaleItem::ShortDatePicture, LocaleItem::LongDatePicture}) {
        const auto picture = m_locale->LocaleInfo(item);
        ASSERT_TRUE(picture.has_value());
        for (const auto& date : dates) {
            EXPECT_EQ(m_locale->FormatDateInLocalePicture(date, item), m_locale->FormatDate(date, *picture))
                << static_cast<std::uint32_t>(item) << " " << date.year << "-" << date.month << "-"
                << date.day;
        }
    }
    EXPECT_EQ(m_locale->FormatDateInLocalePicture(dateOf(2006, 10, 1), LocaleItem::ShortDatePicture),
              m_known == Known::English ? u"10/1/2006" : (underWine() ? u"2006/10/1" : u"2006/10/01"));
}

TEST_F(WindowsLocaleServiceTest, DatesAndTimesThatDoNotExistGiveNothing) {
    const SystemTime dates[] = {
        dateOf(2023, 2, 29), dateOf(1900, 2, 29),  dateOf(2024, 4, 31),
        dateOf(2024, 0, 1),  dateOf(2024, 13, 1),  dateOf(2024, 1, 0),
        dateOf(2024, 1, 32), dateOf(1600, 12, 31), dateOf(30828, 1, 1),
    };
    for (const auto& date : dates) {
        EXPECT_EQ(m_locale->FormatDate(date, u"yyyy-MM-dd"), std::nullopt)
            << date.year << "-" << date.month << "-" << date.day;
    }
    EXPECT_EQ(m_locale->FormatDate(dateOf(2000, 2, 29), u"yyyy-MM-dd"), u"2000-02-29");
    EXPECT_EQ(m_locale->FormatDate(dateOf(1601, 1, 1), u"yyyy-MM-dd ddd"),
              m_known == Known::English ? u"1601-01-01 Mon" : u"1601-01-01 月");
    EXPECT_EQ(m_locale->FormatDate(dateOf(30827, 12, 31), u"yyyy-MM-dd"), u"30827-12-31");

    const SystemTime times[] = {timeOf(24, 0, 0), timeOf(12, 60, 0), timeOf(12, 0, 60), timeOf(65535, 0, 0)};
    for (const auto& time : times) {
        EXPECT_EQ(m_locale->FormatTime(time, u"HH:mm:ss"), std::nullopt)
            << time.hour << ":" << time.minute << ":" << time.second;
    }
}

} // namespace
