#pragma once

#include <string_view>

#include "System/String.h"

namespace Halden::Qm::Standard {

// The ISO 3166-1 two-letter code of a Windows location given as its decimal
// number, or the empty text when the whole text is no number of the nation
// table (host/NationTable.h): no trimming, no leading zeros, no parsing.
System::String nationToCountryCode(std::u16string_view nation);

} // namespace Halden::Qm::Standard
