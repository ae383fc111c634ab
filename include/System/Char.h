/*
 * Wraps a single UTF-16 code unit. Default construction gives NUL, and equality compares only the
 * stored unit.
 */
#pragma once

#include "System/Export.h"

namespace Halden::Qm::System {

// One UTF-16 code unit.
class HALDEN_QM_EXPORT Char {
public:
    constexpr Char() noexcept = default;
    constexpr explicit Char(char16_t value) noexcept : m_value(value) {}

    constexpr char16_t GetValue() const noexcept { return m_value; }
    constexpr bool operator==(const Char&) const noexcept = default;

private:
    char16_t m_value = u'\0';
};

} // namespace Halden::Qm::System
