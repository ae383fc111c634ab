#pragma once

#include <memory>

#include "host/LocaleService.h"

namespace Halden::Qm::System::Host {

// The system's national-language support for the user default locale, with
// the locale's own defaults, never a user's customisation: items are read
// with LOCALE_NOUSEROVERRIDE, and the time formatter shows the default AM/PM
// markers itself (the system takes no such flag with a picture). The
// formatters check the date and time themselves, so they give nothing exactly
// where the interface says, whatever the system accepts.
std::unique_ptr<LocaleService> MakeWindowsLocaleService();

} // namespace Halden::Qm::System::Host
