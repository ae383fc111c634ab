#pragma once

#include <array>
#include <memory>
#include <string>

namespace Halden::Qm::System::Host {

// What the locale service knows of one locale: its system defaults from ICU's
// CLDR data for the Gregorian calendar, with the date pictures already in the
// Windows picture syntax. Made once per locale and never changed afterwards,
// so any number of threads read it without a lock.
struct LocaleData {
    std::string name; // the ICU name served ("ja_JP"); en_US for a language ICU does not know

    std::u16string shortDatePicture; // "M/d/yyyy"
    std::u16string longDatePicture;  // "dddd, MMMM d, yyyy"
    std::u16string timeSeparator;    // ":"
    bool twentyFourHourClock = false;
    bool timeMarkerFirst = false; // the AM/PM marker comes before the hour

    // Sunday first, as a SYSTEMTIME numbers the days.
    std::array<std::u16string, 7> dayNames;
    std::array<std::u16string, 7> abbreviatedDayNames;
    // January first. The format forms are the ones a month takes beside a day
    // number (the genitive in some languages), the standalone forms the others.
    std::array<std::u16string, 12> monthNames;
    std::array<std::u16string, 12> formatMonthNames;
    std::array<std::u16string, 12> abbreviatedMonthNames;
    std::array<std::u16string, 12> abbreviatedFormatMonthNames;
    std::u16string eraName; // the current era, abbreviated ("AD", "西暦")
    std::u16string amMarker;
    std::u16string pmMarker;

    std::u16string negativeSign;
    std::u16string language; // ISO 639 ("ja")
    std::u16string country;  // ISO 3166 ("JP"), empty when the locale names none
};

// The data of a locale name as NormalizeLocaleName gives it, from a per-process
// cache: the first call for a name reads ICU, every later one shares the result.
// Safe to call from many threads at once.
std::shared_ptr<const LocaleData> CachedLocaleData(const std::string& name);

// Reads the data of a locale from ICU, uncached.
std::shared_ptr<const LocaleData> LoadLocaleData(const std::string& name);

} // namespace Halden::Qm::System::Host
