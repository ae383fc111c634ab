/*
 * Ordered list of String copies with bounds-checked access and element-wise equality.
 */
#include "System/StringArray.h"

#include <algorithm>

#include "System/Exception.h"

namespace Halden::Qm::System {

StringArray::~StringArray() = default;

void StringArray::AddString(const String& text) { m_items.push_back(text); }

void StringArray::Clear() noexcept { m_items.clear(); }

int StringArray::GetLength() const noexcept { return static_cast<int>(m_items.size()); }

// A negative or too-large index throws ArgumentException. The returned reference is valid only
// until the array changes.
const String& StringArray::GetString(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= m_items.size()) {
        throw ArgumentException(String(u"index out of range"), 0, 0);
    }
    return m_items[static_cast<std::size_t>(index)];
}

// Two arrays are equal only if they have the same length and equal strings at each index, compared
// unit by unit without case folding.
bool StringArray::operator==(const StringArray& other) const {
    return m_items.size() == other.m_items.size() &&
           std::equal(m_items.begin(), m_items.end(), other.m_items.begin(),
                      [](const String& a, const String& b) { return a.Equals(b); });
}

} // namespace Halden::Qm::System
