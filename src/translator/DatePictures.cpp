#include "translator/DatePictures.h"

#include <cstdint>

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

// What a rendering of the Windows kind keeps: a 260-character buffer with its terminator.
constexpr std::size_t kRenderLimit = 259;

void replaceFirst(std::u16string& text, std::u16string_view marker, LocaleItem item) {
    const std::size_t at = text.find(marker);
    if (at != std::u16string::npos) {
        text.replace(at, marker.size(), LocaleText(item).View());
    }
}

System::String rendered(const std::optional<std::u16string>& text) {
    if (!text || text->size() > kRenderLimit) {
        return System::String();
    }
    return System::String(std::u16string_view(*text));
}

} // namespace

System::String datePicture(const System::String& dateTemplate, const System::Host::SystemTime& date) {
    std::u16string picture = dateTemplate.Str();
    replaceFirst(picture, u"LOCALE_SSHORTDATE", LocaleItem::ShortDatePicture);
    replaceFirst(picture, u"LOCALE_SLONGDATE", LocaleItem::LongDatePicture);
    return rendered(System::Host::Environment::Current().Locale().FormatDate(date, picture));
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
