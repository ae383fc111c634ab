#include "host/linux/LocaleData.h"

#include <unicode/datefmt.h>
#include <unicode/dcfmtsym.h>
#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <mutex>
#include <set>
#include <string_view>
#include <unordered_map>

#include "host/linux/WindowsPictureConversion.h"

namespace Halden::Qm::System::Host {

namespace {

constexpr std::size_t kMostCachedLocales = 64;

std::u16string toU16(const icu::UnicodeString& text) {
    return std::u16string(text.getBuffer(), static_cast<std::size_t>(text.length()));
}

// The languages ICU has locale data for (made once, read-only afterwards).
const std::set<std::string>& knownLanguages() {
    static const std::set<std::string> languages = [] {
        std::set<std::string> result;
        int32_t count = 0;
        const icu::Locale* locales = icu::Locale::getAvailableLocales(count);
        for (int32_t i = 0; i < count; ++i) {
            result.insert(locales[i].getLanguage());
        }
        return result;
    }();
    return languages;
}

std::u16string datePattern(icu::DateFormat::EStyle style, const icu::Locale& locale, bool time) {
    const std::unique_ptr<icu::DateFormat> format(time ? icu::DateFormat::createTimeInstance(style, locale)
                                                       : icu::DateFormat::createDateInstance(style, locale));
    const auto* simple = dynamic_cast<const icu::SimpleDateFormat*>(format.get());
    if (simple == nullptr) {
        return {};
    }
    icu::UnicodeString pattern;
    simple->toPattern(pattern);
    return toU16(pattern);
}

// Windows shows Japanese and Chinese long dates without the weekday, which
// CLDR's full pattern has; other languages show it, as the full pattern does.
bool longDateFromLongPattern(std::string_view language) { return language == "ja" || language == "zh"; }

// The sign without the invisible direction marks CLDR puts around it for
// right-to-left languages.
std::u16string withoutDirectionMarks(const icu::UnicodeString& text) {
    std::u16string result;
    for (int32_t i = 0; i < text.length();) {
        const UChar32 c = text.char32At(i);
        const int32_t next = text.moveIndex32(i, 1);
        if (!u_hasBinaryProperty(c, UCHAR_BIDI_CONTROL)) {
            result.append(text.getBuffer() + i, static_cast<std::size_t>(next - i));
        }
        i = next;
    }
    return result;
}

template <std::size_t N>
void copyNames(std::array<std::u16string, N>& target, const icu::UnicodeString* names, int32_t count,
               int32_t first) {
    for (std::size_t i = 0; i < N && first + static_cast<int32_t>(i) < count; ++i) {
        target[i] = toU16(names[first + static_cast<int32_t>(i)]);
    }
}

void readSymbols(LocaleData& data, const icu::Locale& locale) {
    using Symbols = icu::DateFormatSymbols;
    UErrorCode status = U_ZERO_ERROR;
    const Symbols symbols(locale, status);
    if (U_FAILURE(status)) {
        return;
    }
    int32_t count = 0;
    // ICU numbers weekdays from 1 (Sunday).
    const icu::UnicodeString* names = symbols.getWeekdays(count, Symbols::FORMAT, Symbols::WIDE);
    copyNames(data.dayNames, names, count, 1);
    names = symbols.getWeekdays(count, Symbols::FORMAT, Symbols::ABBREVIATED);
    copyNames(data.abbreviatedDayNames, names, count, 1);
    names = symbols.getMonths(count, Symbols::STANDALONE, Symbols::WIDE);
    copyNames(data.monthNames, names, count, 0);
    names = symbols.getMonths(count, Symbols::FORMAT, Symbols::WIDE);
    copyNames(data.formatMonthNames, names, count, 0);
    names = symbols.getMonths(count, Symbols::STANDALONE, Symbols::ABBREVIATED);
    copyNames(data.abbreviatedMonthNames, names, count, 0);
    names = symbols.getMonths(count, Symbols::FORMAT, Symbols::ABBREVIATED);
    copyNames(data.abbreviatedFormatMonthNames, names, count, 0);
    const icu::UnicodeString* eras = symbols.getEras(count);
    if (count >= 2) {
        data.eraName = toU16(eras[1]); // the Common Era: every year a SYSTEMTIME holds lies in it
    }
    const icu::UnicodeString* markers = symbols.getAmPmStrings(count);
    if (count >= 2) {
        data.amMarker = toU16(markers[0]);
        data.pmMarker = toU16(markers[1]);
    }
}

} // namespace

std::shared_ptr<const LocaleData> LoadLocaleData(const std::string& name) {
    auto data = std::make_shared<LocaleData>();
    const icu::Locale asked(name.c_str());
    data->name =
        !asked.isBogus() && knownLanguages().count(asked.getLanguage()) != 0 ? asked.getBaseName() : "en_US";
    icu::Locale locale(data->name.c_str());
    UErrorCode status = U_ZERO_ERROR;
    locale.setKeywordValue("calendar", "gregorian", status);

    data->shortDatePicture = WindowsDatePictureFromCldr(datePattern(icu::DateFormat::kShort, locale, false));
    data->longDatePicture = WindowsDatePictureFromCldr(datePattern(
        longDateFromLongPattern(locale.getLanguage()) ? icu::DateFormat::kLong : icu::DateFormat::kFull,
        locale, false));
    const std::u16string timePattern = datePattern(icu::DateFormat::kShort, locale, true);
    if (!timePattern.empty()) {
        CldrTimeFacts facts = TimeFactsFromCldr(timePattern);
        data->timeSeparator = std::move(facts.separator);
        data->twentyFourHourClock = facts.twentyFourHourClock;
        data->timeMarkerFirst = facts.markerFirst;
    }
    readSymbols(*data, locale);

    status = U_ZERO_ERROR;
    const icu::DecimalFormatSymbols numbers(locale, status);
    if (U_SUCCESS(status)) {
        data->negativeSign =
            withoutDirectionMarks(numbers.getSymbol(icu::DecimalFormatSymbols::kMinusSignSymbol));
    }
    const std::string_view language = locale.getLanguage();
    const std::string_view country = locale.getCountry();
    data->language.assign(language.begin(), language.end());
    data->country.assign(country.begin(), country.end());
    return data;
}

std::shared_ptr<const LocaleData> CachedLocaleData(const std::string& name) {
    // The per-process cache of locale data: the data of a locale never changes
    // while the process runs, so it is read from ICU once and shared.
    static std::mutex mutex;
    static std::unordered_map<std::string, std::shared_ptr<const LocaleData>> cache;
    {
        const std::lock_guard lock(mutex);
        if (const auto found = cache.find(name); found != cache.end()) {
            return found->second;
        }
    }
    // Read outside the lock, so a first use of one locale does not hold up the
    // callers of another; when two threads read the same locale, the first kept wins.
    std::shared_ptr<const LocaleData> data = LoadLocaleData(name);
    const std::lock_guard lock(mutex);
    if (cache.size() >= kMostCachedLocales) {
        return data;
    }
    return cache.try_emplace(name, std::move(data)).first->second;
}

} // namespace Halden::Qm::System::Host
