/*
 * Holds Strings in the order AddString gives them, in one vector that Items hands out read-only,
 * with default copy, move and assignment.
 */
#pragma once

#include <vector>

#include "System/Export.h"
#include "System/String.h"

namespace Halden::Qm::System {

// An ordered list of Strings. GetString throws ArgumentException outside
// [0, GetLength()).
class HALDEN_QM_EXPORT StringArray : public Object {
public:
    StringArray() = default;
    StringArray(const StringArray&) = default;
    StringArray(StringArray&&) noexcept = default;
    StringArray& operator=(const StringArray&) = default;
    StringArray& operator=(StringArray&&) noexcept = default;
    ~StringArray() override;

    void AddString(const String& text);
    void Clear() noexcept;
    int GetLength() const noexcept;
    const String& GetString(int index) const;

    const std::vector<String>& Items() const noexcept { return m_items; }
    bool operator==(const StringArray& other) const;

private:
    // Items returns a reference to this vector, so that reference only lives as long as the array
    // does.
    std::vector<String> m_items;
};

} // namespace Halden::Qm::System
