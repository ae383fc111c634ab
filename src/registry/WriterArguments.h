#pragma once

#include <cstdint>

#include "System/Byte.h"
#include "System/String.h"
#include "System/StringArray.h"
#include "host/ComTypes.h"

namespace Halden::Qm::Standard {

// The value argument of the registry writer's set-value calls, one form per
// value type: VT_BSTR text, VT_UI4 number, VT_ARRAY|VT_BSTR texts in list order,
// VT_ARRAY|VT_UI1 bytes (empty lists and buffers as arrays of no elements).
// When the text or the copy of a built array cannot be made, the variant is
// VT_ERROR carrying E_OUTOFMEMORY and the writer is still called with it; a
// failure while building an array itself passes to the caller.
System::Host::Variant MakeWriterVariant(const System::String& value);
System::Host::Variant MakeWriterVariant(std::uint32_t value);
System::Host::Variant MakeWriterVariant(const System::StringArray& value);
System::Host::Variant MakeWriterVariant(const System::Byte& value);

} // namespace Halden::Qm::Standard
