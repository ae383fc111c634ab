/*
 * Owns a copy of a byte buffer and returns it by size, by bounded copy or as uppercase hex text.
 */
#include "System/Byte.h"

#include <algorithm>
#include <cstring>

namespace Halden::Qm::System {

Byte::Byte(const std::uint8_t* data, std::size_t size) { SetValue(data, size); }

Byte::Byte(std::vector<std::uint8_t> data) noexcept : m_data(std::move(data)) {}

Byte::~Byte() = default;

std::uint32_t Byte::GetSize() const noexcept { return static_cast<std::uint32_t>(m_data.size()); }

// Copies at most capacity bytes and returns the count. With capacity 0, out is never touched.
std::size_t Byte::GetValue(std::uint8_t* out, std::size_t capacity) const noexcept {
    const std::size_t n = std::min(capacity, m_data.size());
    if (n != 0) {
        std::memcpy(out, m_data.data(), n);
    }
    return n;
}

String Byte::GetHexText() const {
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    std::u16string text;
    text.reserve(m_data.size() * 2);
    for (const std::uint8_t byte : m_data) {
        // Two units per byte, high nibble first: 0x3C gives "3C".
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return String(std::move(text));
}

void Byte::SetValue(const std::uint8_t* data, std::size_t size) {
    // A null pointer or a zero size both leave the buffer empty.
    if (data == nullptr || size == 0) {
        m_data.clear();
        return;
    }
    m_data.assign(data, data + size);
}

} // namespace Halden::Qm::System
