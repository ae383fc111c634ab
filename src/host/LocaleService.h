#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Halden::Qm::System::Host {

// A calendar date and time of day as Windows passes it (SYSTEMTIME): each field
// 16 bits; dayOfWeek 0 is Sunday.
struct SystemTime {
    std::uint16_t year = 0;
    std::uint16_t month = 0;
    std::uint16_t dayOfWeek = 0;
    std::uint16_t day = 0;
    std::uint16_t hour = 0;
    std::uint16_t minute = 0;
    std::uint16_t second = 0;
    std::uint16_t milliseconds = 0;
};

// The locale items the library reads, numbered as Windows numbers them.
enum class LocaleItem : std::uint32_t {
    TimeSeparator = 0x1E,       // ":"
    ShortDatePicture = 0x1F,    // "M/d/yyyy"
    LongDatePicture = 0x20,     // "dddd, MMMM d, yyyy"
    TwentyFourHourClock = 0x23, // "0" 12-hour, "1" 24-hour
    DayName1 = 0x2A,            // Monday; DayName1 + 6 is Sunday
    AbbreviatedDayName1 = 0x31,
    NegativeSign = 0x51,
    Iso639LanguageName = 0x59,   // "ja"
    Iso3166CountryName = 0x5A,   // "JP"
    TimeMarkerPosition = 0x1005, // "0" after the time, "1" before it
};

// National-language support for the user's default locale: its system
// defaults (never a user's customisation), from ICU's CLDR data for the
// Gregorian calendar. The user default locale is the process's LC_ALL, else
// LC_TIME, else LANG, read at each call; C and POSIX count as en_US. The data
// of a locale is read once per process and shared, so a call creates no ICU
// object. Safe to call from many threads at once. The pictures and the
// choices made where Windows and CLDR differ: docs/locale.md.
class LocaleService {
public:
    virtual ~LocaleService();

    // The user default locale as an ICU name ("ja_JP", "en_US"); en_US when
    // ICU has no data for its language.
    virtual std::string UserLocaleName() = 0;
    // One item of the user default locale; nothing when it cannot be had.
    virtual std::optional<std::u16string> LocaleInfo(LocaleItem item) = 0;
    // The date (year, month, day) rendered by a Windows date picture (d to
    // dddd, M to MMMM, y, yy, yyyy, g, text in single quotes); nothing when
    // the date does not exist or lies outside the years 1601 to 30827. The day
    // of week comes from the date, never from dayOfWeek.
    virtual std::optional<std::u16string> FormatDate(const SystemTime& date, std::u16string_view picture) = 0;
    // The date rendered by one of the locale's own pictures (ShortDatePicture,
    // LongDatePicture): FormatDate with that item's picture, which a backend
    // may have the system do in one call.
    virtual std::optional<std::u16string> FormatDateInLocalePicture(const SystemTime& date,
                                                                    LocaleItem picture) {
        const auto text = LocaleInfo(picture);
        return text ? FormatDate(date, *text) : std::nullopt;
    }
    // The time of day rendered by a Windows time picture (h, hh, H, HH, m,
    // mm, s, ss, t, tt, text in single quotes); nothing for an hour of 24 or
    // more or a minute or second of 60 or more.
    virtual std::optional<std::u16string> FormatTime(const SystemTime& time, std::u16string_view picture) = 0;
};

// The host's own locale service. With a locale name ("ja_JP", "de_DE.UTF-8")
// it serves that locale instead of the process's (tests, a second user).
std::unique_ptr<LocaleService> MakeLinuxLocaleService(std::optional<std::string> fixedLocale = std::nullopt);

} // namespace Halden::Qm::System::Host
