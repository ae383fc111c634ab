/*
 * Converts each of the four registry value types into the writer's variant argument, falling back
 * on the shared out-of-memory variant.
 */
#include "registry/WriterArguments.h"

#include <new>
#include <string>
#include <utility>
#include <vector>

namespace Halden::Qm::Standard {

namespace {

using System::Host::Variant;

// The error form carries its code in scode and no payload.
Variant outOfMemory() {
    Variant variant;
    variant.vt = System::Host::VT_ERROR;
    variant.scode = System::Win32::E_OUTOFMEMORY;
    return variant;
}

} // namespace

Variant MakeWriterVariant(const System::String& value) {
    try {
        Variant variant;
        variant.text = value.Str();
        variant.vt = System::Host::VT_BSTR;
        return variant;
    } catch (const std::bad_alloc&) {
        return outOfMemory();
    }
}

Variant MakeWriterVariant(std::uint32_t value) {
    Variant variant;
    variant.vt = System::Host::VT_UI4;
    variant.number = value;
    return variant;
}

Variant MakeWriterVariant(const System::StringArray& value) {
    // The working array: empty at first, then one copy per string, in order.
    std::vector<std::u16string> working;
    // The strings are copied in list order, one entry per index. An empty list gives an empty
    // vector.
    for (int index = 0; index < value.GetLength(); ++index) {
        working.push_back(value.GetString(index).Str());
    }
    try {
        Variant variant;
        variant.texts = working;
        // The OR of the two flags is an int, so it is narrowed to fit the tag.
        variant.vt = static_cast<std::uint16_t>(System::Host::VT_ARRAY | System::Host::VT_BSTR);
        return variant;
    } catch (const std::bad_alloc&) {
        return outOfMemory();
    }
}

Variant MakeWriterVariant(const System::Byte& value) {
    // The bytes are copied out of the buffer, then appended all at once.
    std::vector<std::uint8_t> copied(value.GetSize());
    value.GetValue(copied.data(), copied.size());
    std::vector<std::uint8_t> working;
    working.insert(working.end(), copied.begin(), copied.end());
    try {
        Variant variant;
        variant.bytes = working;
        variant.vt = static_cast<std::uint16_t>(System::Host::VT_ARRAY | System::Host::VT_UI1);
        return variant;
    } catch (const std::bad_alloc&) {
        return outOfMemory();
    }
}

} // namespace Halden::Qm::Standard
