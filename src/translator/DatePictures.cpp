#include "translator/DatePictures.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "frame/LoadResourceString.h"
#include "frame/TemplateFormat.h"
#include "host/Environment.h"
#include "translator/TranslatorSupport.h"

namespace Halden::Qm::Standard::Translator {

namespace {

using System::Host::LocaleItem;

// Time pictures; each "%s" stands for the locale's time separator.
constexpr unsigned int kTime24 = 1044;
constexpr unsigned int kTime12MarkerAfter = 1045;
constexpr unsigned int kTime12MarkerBefore = 1046;
constexpr unsigned int kSecondsFormOffset = 3; // 1047 to 1049

// What a date template names the locale's own pictures by.
constexpr std::u16string_view kShortDateMarker = u"LOCALE_SSHORTDATE";
constexpr std::u16string_view kLongDateMarker = u"LOCALE_SLONGDATE";

// What a rendering of the Windows kind keeps: a 260-character buffer with its terminator.
constexpr std::size_t kRenderLimit = 259;

void replaceFirst(std::u16string& text, std::u16string_view marker, LocaleItem item) {
    const std::size_t at = text.find(marker);
    if (at != std::u16string::npos) {
        text.replace(at, marker.size(), LocaleText(item).View());
    }
}

// Whether a template is exactly a marker. Compared as bytes: the standard
// comparison of 16-bit text goes a unit at a time, and this is on the path
// of every date.
bool isMarker(std::u16string_view text, std::u16string_view marker) {
    return text.size() == marker.size() &&
           std::memcmp(text.data(), marker.data(), text.size() * sizeof(char16_t)) == 0;
}

System::String rendered(std::optional<std::u16string>&& text) {
    if (!text || text->size() > kRenderLimit) {
        return System::String();
    }
    return System::String(std::move(*text));
}

} // namespace

System::String datePicture(std::u16string_view dateTemplate, const System::Host::SystemTime& date) {
    auto& locale = System::Host::Environment::Current().Locale();
    // A template that is one of the locale's pictures and nothing else (the
    // full date's) is rendered by it directly.
    if (isMarker(dateTemplate, kShortDateMarker)) {
        return rendered(locale.FormatDateInLocalePicture(date, LocaleItem::ShortDatePicture));
    }
    if (isMarker(dateTemplate, kLongDateMarker)) {
        return rendered(locale.FormatDateInLocalePicture(date, LocaleItem::LongDatePicture));
    }
    std::u16string picture(dateTemplate);
    replaceFirst(picture, kShortDateMarker, LocaleItem::ShortDatePicture);
    replaceFirst(picture, kLongDateMarker, LocaleItem::LongDatePicture);
    return rendered(locale.FormatDate(date, picture));
}

System::String timePicture(int hour, int minute, int second, bool withSeconds) {
    const System::String separator = LocaleText(LocaleItem::TimeSeparator);
    unsigned int id = kTime24;
    if (LocaleText(LocaleItem::TwentyFourHourClock) == u"0") {
        id = LocaleText(LocaleItem::TimeMarkerPosition) == u"0" ? kTime12MarkerAfter : kTime12MarkerBefore;
    }
    if (withSeconds) {
        id += kSecondsFormOffset;
    }
    const System::String pictureTemplate = loadResourceString(id);
    const System::String picture = withSeconds ? FillTemplate(pictureTemplate.View(), separator, separator)
                                               : FillTemplate(pictureTemplate.View(), separator);
    System::Host::SystemTime time = LocalNow();
    time.hour = static_cast<std::uint16_t>(hour);
    time.minute = static_cast<std::uint16_t>(minute);
    time.second = static_cast<std::uint16_t>(second);
    time.milliseconds = 0;
    return rendered(System::Host::Environment::Current().Locale().FormatTime(time, picture.View()));
}

} // namespace Halden::Qm::Standard::Translator
