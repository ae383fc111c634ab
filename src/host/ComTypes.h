#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "System/Win32/Types.h"

namespace Halden::Qm::System::Host {

// The OLE Automation variant types the registry writer is given.
enum VarType : std::uint16_t {
    VT_BSTR = 8,
    VT_ERROR = 10,
    VT_UI1 = 0x11,
    VT_UI4 = 0x13,
    VT_ARRAY = 0x2000,
};

// A VARIANT reduced to the forms the library sends: VT_BSTR (text),
// VT_UI4 (number), VT_ARRAY|VT_BSTR (texts), VT_ARRAY|VT_UI1 (bytes) and
// VT_ERROR (scode: a value that could not be built).
struct Variant {
    std::uint16_t vt = VT_ERROR;
    std::u16string text;
    std::uint32_t number = 0;
    std::vector<std::u16string> texts;
    std::vector<std::uint8_t> bytes;
    Win32::HRESULT scode = 0;

    bool operator==(const Variant&) const = default;
};

} // namespace Halden::Qm::System::Host
