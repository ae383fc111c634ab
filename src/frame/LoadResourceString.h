#pragma once

#include <string_view>

#include "System/String.h"

namespace Halden::Qm::Standard {

// The most characters a loaded string keeps (a 4095-character buffer with its terminator).
inline constexpr int kMaxResourceStringLength = 4094;

// String id of the resource module. Throws IO::IOException when no module is
// loaded or the table has no (or an empty) string id.
System::String loadResourceString(unsigned int id);

// The same text as a view into the resource module, valid while the module
// stays loaded: for a text used at once, without a copy. Throws as
// loadResourceString does.
std::u16string_view loadResourceText(unsigned int id);

// The same text, or nothing, without throwing.
bool tryLoadResourceString(unsigned int id, System::String& out);

} // namespace Halden::Qm::Standard
