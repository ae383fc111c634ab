#pragma once

#include <optional>

#include "System/String.h"
#include "host/LocaleService.h"

// What the date, time and quantity texts share: the local clock, locale items
// and the user's language.
namespace Halden::Qm::Standard::Translator {

// The current local date and time of the host's clock (the process's time zone).
System::Host::SystemTime LocalNow();

// One item of the user's locale (its system defaults); empty when the locale
// cannot give it.
System::String LocaleText(System::Host::LocaleItem item);

// Whether the user's language is Japanese ("ja"), asked of a configuration
// object made for the question; nothing when no configuration object can be
// made. The configuration's own exceptions pass through.
std::optional<bool> IsJapaneseLanguage();

} // namespace Halden::Qm::Standard::Translator
