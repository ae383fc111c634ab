/*
 * Answers locale queries (the user's locale name, numbered locale items, and dates and times
 * written by a picture) from one LocaleData chosen afresh by each call. A service made with a
 * fixed locale name always reads that locale; one made without reads the user default. current()
 * picks the name and fetches the shared data, and every query reads from that data. LocaleInfo
 * returns nullopt for an item it does not handle and for empty text.
 */
#include "host/LocaleService.h"

#include "host/linux/LocaleData.h"
#include "host/linux/LocaleName.h"
#include "host/linux/WindowsPictureFormat.h"

namespace Halden::Qm::System::Host {

LocaleService::~LocaleService() = default;

namespace {

// The user default locale is looked up at each call (the variables are cheap
// to read); its data comes from the per-process cache of CachedLocaleData, so
// a call creates no ICU object.
class LinuxLocaleService final : public LocaleService {
public:
    explicit LinuxLocaleService(std::optional<std::string> fixedLocale) {
        if (fixedLocale) {
            // Normalized once here, so every call after this reuses the normalized name.
            m_fixedLocale = NormalizeLocaleName(*fixedLocale);
        }
    }

    std::string UserLocaleName() override { return current()->name; }

    std::optional<std::u16string> LocaleInfo(LocaleItem item) override {
        const std::shared_ptr<const LocaleData> locale = current();
        const auto number = static_cast<std::uint32_t>(item);
        const auto first = static_cast<std::uint32_t>(LocaleItem::DayName1);
        const auto firstAbbreviated = static_cast<std::uint32_t>(LocaleItem::AbbreviatedDayName1);
        // Windows numbers the days from Monday, a SYSTEMTIME from Sunday.
        if (number >= first && number < first + 7) {
            // Day items map onto the data's Sunday-first arrays. For example, DayName1 (Monday)
            // gives (0 + 1) % 7 = 1, and DayName7 (Sunday) gives (6 + 1) % 7 = 0.
            return nonEmpty(locale->dayNames[(number - first + 1) % 7]);
        }
        if (number >= firstAbbreviated && number < firstAbbreviated + 7) {
            return nonEmpty(locale->abbreviatedDayNames[(number - firstAbbreviated + 1) % 7]);
        }
        switch (item) {
        case LocaleItem::TimeSeparator:
            return nonEmpty(locale->timeSeparator);
        case LocaleItem::ShortDatePicture:
            return nonEmpty(locale->shortDatePicture);
        case LocaleItem::LongDatePicture:
            return nonEmpty(locale->longDatePicture);
        // Both flags are given as the text "1" or "0" and are never absent.
        case LocaleItem::TwentyFourHourClock:
            return locale->twentyFourHourClock ? u"1" : u"0";
        case LocaleItem::TimeMarkerPosition:
            return locale->timeMarkerFirst ? u"1" : u"0";
        case LocaleItem::NegativeSign:
            return nonEmpty(locale->negativeSign);
        case LocaleItem::Iso639LanguageName:
            return nonEmpty(locale->language);
        case LocaleItem::Iso3166CountryName:
            return locale->country;
        default:
            return std::nullopt;
        }
    }

    std::optional<std::u16string> FormatDate(const SystemTime& date, std::u16string_view picture) override {
        return FormatDatePicture(*current(), date, picture);
    }

    std::optional<std::u16string> FormatTime(const SystemTime& time, std::u16string_view picture) override {
        return FormatTimePicture(*current(), time, picture);
    }

private:
    std::shared_ptr<const LocaleData> current() const {
        // A fixed locale wins. Without one, the user default name is read again on every call, so
        // a change to it shows in the next query.
        return CachedLocaleData(m_fixedLocale ? *m_fixedLocale : UserDefaultLocaleName());
    }

    static std::optional<std::u16string> nonEmpty(const std::u16string& text) {
        // Empty text counts as no value, so callers get nullopt rather than an empty string.
        return text.empty() ? std::nullopt : std::optional<std::u16string>(text);
    }

    std::optional<std::string> m_fixedLocale;
};

} // namespace

std::unique_ptr<LocaleService> MakeLinuxLocaleService(std::optional<std::string> fixedLocale) {
    return std::make_unique<LinuxLocaleService>(std::move(fixedLocale));
}

} // namespace Halden::Qm::System::Host
