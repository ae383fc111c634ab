#pragma once

#include <string_view>

#include "System/String.h"
#include "host/LocaleService.h"

// The locale's date and time pictures put to work for the date and time texts.
namespace Halden::Qm::Standard::Translator {

// A date rendered by a date template: the template's first "LOCALE_SSHORTDATE"
// becomes the locale's short date picture, then its first "LOCALE_SLONGDATE"
// the long one. Empty when the date does not exist or cannot be rendered.
System::String datePicture(std::u16string_view dateTemplate, const System::Host::SystemTime& date);

// A time of day in the locale's clock (24-hour, or 12-hour with the marker
// before or after), with or without seconds, on today's date. Each value is
// taken as 16 bits; empty for a time that does not exist (hour 24 or more).
System::String timePicture(int hour, int minute, int second, bool withSeconds);

} // namespace Halden::Qm::Standard::Translator
