/*
 * Tests how the Linux locale service looks up locale items and the conversions behind them. It
 * covers item texts for four locales, the fallback to en_US for names ICU does not know or for C
 * and POSIX, the rewriting of CLDR date patterns into Windows pictures, and the reading of
 * separator, clock and marker position from CLDR time patterns. It also covers choosing a locale
 * name from LC_ALL, LC_TIME and LANG, with a child process checking that a service made without a
 * name rereads the environment at each call. The last tests install a fixed ja_JP service through
 * the environment wrapper, and have services built on eight threads produce the same texts.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/Environment.h"
#include "host/LocaleService.h"
#include "host/linux/LocaleName.h"
#include "host/linux/WindowsPictureConversion.h"
#include "support/ChildProcess.h"
#include "support/TestPrefix.h"

namespace {

namespace Host = Halden::Qm::System::Host;
namespace Testing = Halden::Qm::Testing;
using Host::LocaleItem;

// Maps a Windows day number, 1 for Monday through 7 for Sunday, onto items counted from DayName1,
// so it relies on the seven day items being consecutive.
LocaleItem dayName(int windowsDay) {
    return static_cast<LocaleItem>(static_cast<unsigned>(LocaleItem::DayName1) + windowsDay - 1);
}

// As dayName, counted from AbbreviatedDayName1: abbreviatedDayName(7) is Sun in en_US.
LocaleItem abbreviatedDayName(int windowsDay) {
    return static_cast<LocaleItem>(static_cast<unsigned>(LocaleItem::AbbreviatedDayName1) + windowsDay - 1);
}

TEST(LocaleInfo, ItemsOfEnglishJapaneseGermanAndKorean) {
    struct Case {
        LocaleItem item;
        std::u16string english;
        std::u16string japanese;
        std::u16string german;
        std::u16string korean;
    };
    // Numeric items come back as text: TwentyFourHourClock is 1 for a 24-hour locale, and
    // TimeMarkerPosition is 1 where the marker precedes the time, as in Korean.
    const Case cases[] = {
        {LocaleItem::ShortDatePicture, u"M/d/yyyy", u"yyyy/MM/dd", u"dd.MM.yyyy", u"yyyy. M. d."},
        {LocaleItem::LongDatePicture, u"dddd, MMMM d, yyyy", u"yyyy'年'M'月'd'日'", u"dddd, d. MMMM yyyy",
         u"yyyy'년' M'월' d'일' dddd"},
        {LocaleItem::TimeSeparator, u":", u":", u":", u":"},
        {LocaleItem::TwentyFourHourClock, u"0", u"1", u"1", u"0"},
        {LocaleItem::TimeMarkerPosition, u"0", u"0", u"0", u"1"},
        {dayName(1), u"Monday", u"月曜日", u"Montag", u"월요일"},
        {dayName(6), u"Saturday", u"土曜日", u"Samstag", u"토요일"},
        {dayName(7), u"Sunday", u"日曜日", u"Sonntag", u"일요일"},
        {abbreviatedDayName(1), u"Mon", u"月", u"Mo.", u"월"},
        {abbreviatedDayName(7), u"Sun", u"日", u"So.", u"일"},
        {LocaleItem::NegativeSign, u"-", u"-", u"-", u"-"},
        {LocaleItem::Iso639LanguageName, u"en", u"ja", u"de", u"ko"},
        {LocaleItem::Iso3166CountryName, u"US", u"JP", u"DE", u"KR"},
    };
    const auto english = Host::MakeLinuxLocaleService("en_US");
    // The encoding suffix is dropped from the name: UserLocaleName for this service reports ja_JP.
    const auto japanese = Host::MakeLinuxLocaleService("ja_JP.UTF-8");
    const auto german = Host::MakeLinuxLocaleService("de_DE");
    const auto korean = Host::MakeLinuxLocaleService("ko_KR");
    for (const Case& c : cases) {
        const auto number = static_cast<unsigned>(c.item);
        EXPECT_EQ(english->LocaleInfo(c.item), c.english) << "item " << number;
        EXPECT_EQ(japanese->LocaleInfo(c.item), c.japanese) << "item " << number;
        EXPECT_EQ(german->LocaleInfo(c.item), c.german) << "item " << number;
        EXPECT_EQ(korean->LocaleInfo(c.item), c.korean) << "item " << number;
    }
    EXPECT_EQ(japanese->UserLocaleName(), "ja_JP");
    // An item number with no meaning to the service gives std::nullopt, not an empty text.
    EXPECT_EQ(english->LocaleInfo(static_cast<LocaleItem>(0x9999)), std::nullopt);
}

TEST(LocaleInfo, OtherLocalesAndNamesNoLocaleHas) {
    const auto finnish = Host::MakeLinuxLocaleService("fi_FI");
    EXPECT_EQ(finnish->LocaleInfo(LocaleItem::TimeSeparator), u".");
    // The sign keeps CLDR's character but not its direction marks.
    EXPECT_EQ(Host::MakeLinuxLocaleService("ar_SA")->LocaleInfo(LocaleItem::NegativeSign), u"-");
    EXPECT_EQ(Host::MakeLinuxLocaleService("he_IL")->LocaleInfo(LocaleItem::NegativeSign), u"-");
    // A language without a territory has no country.
    const auto language = Host::MakeLinuxLocaleService("ja");
    EXPECT_EQ(language->LocaleInfo(LocaleItem::Iso639LanguageName), u"ja");
    EXPECT_EQ(language->LocaleInfo(LocaleItem::Iso3166CountryName), u"");
    // A language ICU does not know, and C, are served as en_US.
    for (const char* name : {"xx_YY", "C", "POSIX.UTF-8", ""}) {
        // The empty name is served as en_US too, both in the reported name and in the short date
        // picture.
        const auto unknown = Host::MakeLinuxLocaleService(name);
        EXPECT_EQ(unknown->UserLocaleName(), "en_US") << name;
        EXPECT_EQ(unknown->LocaleInfo(LocaleItem::ShortDatePicture), u"M/d/yyyy") << name;
    }
}

TEST(LocaleInfo, CldrDatePatternsBecomeWindowsPictures) {
    struct Case {
        std::u16string_view cldr;
        std::u16string_view windows;
    };
    // In these rows, y becomes yyyy even where CLDR writes yy, E runs become ddd or dddd, and G
    // becomes gg. Standalone c and L map to the same letters as E and M, and five-letter narrow
    // forms fall back to three. Unquoted literal text such as 年 or ב is put in quotes, and a
    // doubled apostrophe becomes four. Quarter and week letters are dropped and leave their
    // spaces, and right-to-left marks pass through untouched.
    const Case cases[] = {
        {u"M/d/yy", u"M/d/yyyy"},
        {u"y/MM/dd", u"yyyy/MM/dd"},
        {u"EEEE, MMMM d, y", u"dddd, MMMM d, yyyy"},
        {u"y年M月d日", u"yyyy'年'M'月'd'日'"},
        {u"y년 M월 d일 EEEE", u"yyyy'년' M'월' d'일' dddd"},
        {u"d MMMM y 'г'.", u"d MMMM yyyy 'г'."},
        {u"EEEE d 'de' MMMM 'de' y", u"dddd d 'de' MMMM 'de' yyyy"},
        {u"d בMMMM y", u"d 'ב'MMMM yyyy"},
        {u"G y MMM d, E", u"gg yyyy MMM d, ddd"},
        {u"cccc d. LLLL y", u"dddd d. MMMM yyyy"},
        {u"MMMMM LLL ccc EEEEE", u"MMM MMM ddd ddd"},
        {u"d''M", u"d''''M"},
        {u"d 'h' M", u"d 'h' M"},
        {u"y QQQ w", u"yyyy  "},
        {u"d\u200F/M\u200F/y", u"d\u200F/M\u200F/yyyy"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Host::WindowsDatePictureFromCldr(c.cldr), c.windows)
            << ::testing::PrintToString(std::u16string(c.cldr));
    }
}

TEST(LocaleInfo, CldrTimePatternsTellTheClock) {
    struct Case {
        std::u16string_view cldr;
        std::u16string_view separator;
        bool twentyFourHour;
        bool markerFirst;
    };
    // In these rows, H and k mean a 24-hour clock and h and K a 12-hour one, and the marker is
    // first when a or B comes before the hour. The separator is the text between the hour and
    // minutes. Quoted punctuation is kept unquoted (' - '), while quoted words such as 'h' or Uhr,
    // or a missing minute, fall back to a colon.
    const Case cases[] = {
        {u"h:mm a", u":", false, false},     {u"HH:mm", u":", true, false},
        {u"a h:mm", u":", false, true},      {u"H.mm", u".", true, false},
        {u"k:mm", u":", true, false},        {u"K:mm a", u":", false, false},
        {u"B h:mm", u":", false, true},      {u"HH 'h' mm", u":", true, false},
        {u"HH' Uhr 'mm", u":", true, false}, {u"HH' - 'mm", u" - ", true, false},
        {u"HH", u":", true, false},
    };
    for (const Case& c : cases) {
        const Host::CldrTimeFacts facts = Host::TimeFactsFromCldr(c.cldr);
        const std::string pattern = ::testing::PrintToString(std::u16string(c.cldr));
        EXPECT_EQ(facts.separator, c.separator) << pattern;
        EXPECT_EQ(facts.twentyFourHourClock, c.twentyFourHour) << pattern;
        EXPECT_EQ(facts.markerFirst, c.markerFirst) << pattern;
    }
}

TEST(LocaleName, FirstSetVariableWithoutEncodingAndModifier) {
    struct Case {
        const char* all;
        const char* time;
        const char* lang;
        const char* expected;
    };
    // Precedence is LC_ALL, then LC_TIME, then LANG, with null and empty both counting as unset.
    // The first set variable decides even when it is C or POSIX, which give en_US. The encoding
    // and the @ modifier are stripped and a hyphen becomes an underscore. A value not shaped as
    // language_territory, such as a path or a missing language, gives en_US.
    const Case cases[] = {
        {nullptr, nullptr, "ja_JP.UTF-8", "ja_JP"},
        {nullptr, "de_DE@euro", "ja_JP", "de_DE"},
        {"", "", "ja_JP.eucJP@x", "ja_JP"},
        {"fr_FR.UTF-8", "de_DE", "ja_JP", "fr_FR"},
        {"C", "ja_JP", "ja_JP", "en_US"},
        {nullptr, "POSIX", "ja_JP", "en_US"},
        {nullptr, nullptr, "C.UTF-8", "en_US"},
        {nullptr, nullptr, nullptr, "en_US"},
        {"", "", "", "en_US"},
        {nullptr, nullptr, "en-GB", "en_GB"},
        {nullptr, nullptr, "../../etc/passwd", "en_US"},
        {nullptr, nullptr, "_JP", "en_US"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Host::LocaleNameFromVariables(c.all, c.time, c.lang), c.expected)
            << (c.all ? c.all : "-") << " " << (c.time ? c.time : "-") << " " << (c.lang ? c.lang : "-");
    }
}

TEST(LocaleName, TheProcessEnvironmentIsReadAtEachCall) {
    // In a child, so that no other test sees the variables change.
    const int answer = Testing::RunInChild([] {
        unsetenv("LC_ALL");
        setenv("LC_TIME", "ja_JP.UTF-8", 1);
        setenv("LANG", "de_DE.UTF-8", 1);
        // user is made without a name, so it follows the variables; fixed names de_DE and must not
        // move whatever they become.
        const auto user = Host::MakeLinuxLocaleService();
        const auto fixed = Host::MakeLinuxLocaleService("de_DE");
        if (user->UserLocaleName() != "ja_JP" || user->LocaleInfo(LocaleItem::Iso639LanguageName) != u"ja") {
            return 1;
        }
        // With LC_TIME gone, LANG decides.
        unsetenv("LC_TIME");
        if (user->UserLocaleName() != "de_DE") {
            return 2;
        }
        // LC_ALL outranks the rest, and POSIX is served as en_US, whose clock is 12-hour.
        setenv("LC_ALL", "POSIX", 1);
        if (user->UserLocaleName() != "en_US" || user->LocaleInfo(LocaleItem::TwentyFourHourClock) != u"0") {
            return 3;
        }
        // Each nonzero return names the step that failed; 0 means every step held.
        return fixed->UserLocaleName() == "de_DE" ? 0 : 4;
    });
    EXPECT_EQ(answer, 0);
}

// A Japanese user for the length of a test: the environment's locale service
// is one fixed to ja_JP, whatever the process's variables say.
class JapaneseUser final : public Host::EnvironmentWrapper {
public:
    using EnvironmentWrapper::EnvironmentWrapper;
    Host::LocaleService& Locale() override { return *m_locale; }

private:
    // Made once with the wrapper and owned by it, so the reference Locale returns stays valid
    // while the wrapper lives.
    std::unique_ptr<Host::LocaleService> m_locale = Host::MakeLinuxLocaleService("ja_JP");
};

class LocaleEnvironmentTest : public Testing::PrefixTest {};

TEST_F(LocaleEnvironmentTest, ATestChoosesTheUsersLocaleThroughTheEnvironment) {
    // Everything but the locale comes from the prefix's environment; once installed,
    // Environment::Current() hands out the wrapper's ja_JP service.
    JapaneseUser user(m_prefix.Environment());
    const Host::ScopedEnvironment installed(user);
    Host::LocaleService& locale = Host::Environment::Current().Locale();
    EXPECT_EQ(locale.UserLocaleName(), "ja_JP");
    EXPECT_EQ(locale.LocaleInfo(LocaleItem::Iso639LanguageName), u"ja");
    // Only the hour is set: 21 in the 12-hour h is 9, with the Japanese marker 午後.
    Host::SystemTime time;
    time.hour = 21;
    EXPECT_EQ(locale.FormatTime(time, u"tt h"), u"午後 9");
}

// Eight threads each build their own service for one of three locales, thread t taking locale t
// mod 3. Each fetches the short date picture and formats with it 200 times. Each thread counts its
// failures in its own slot, so the threads write to distinct ints.
TEST(LocaleService, ManyThreadsShareTheLocalesAtFirstUse) {
    struct Expected {
        const char* name;
        std::u16string date;
    };
    const std::vector<Expected> locales = {
        {"en_US", u"Tuesday 3/5/2024"}, {"ja_JP", u"火曜日 2024/03/05"}, {"de_DE", u"Dienstag 05.03.2024"}};
    Host::SystemTime date;
    date.year = 2024;
    date.month = 3;
    date.day = 5;
    std::vector<int> failures(8, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < failures.size(); ++t) {
        threads.emplace_back([&, t] {
            const Expected& e = locales[t % locales.size()];
            const auto service = Host::MakeLinuxLocaleService(e.name);
            for (int i = 0; i < 200; ++i) {
                const auto picture = service->LocaleInfo(LocaleItem::ShortDatePicture);
                if (!picture || service->FormatDate(date, u"dddd " + *picture) != e.date) {
                    ++failures[t];
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Comparing whole vectors shows which threads failed and how often.
    EXPECT_EQ(failures, std::vector<int>(failures.size(), 0));
}

} // namespace
