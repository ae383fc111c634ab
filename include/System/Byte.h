#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "System/Export.h"
#include "System/Object.h"
#include "System/String.h"

namespace Halden::Qm::System {

// A byte buffer.
class HALDEN_QM_EXPORT Byte : public Object {
public:
    Byte() = default;
    Byte(const std::uint8_t* data, std::size_t size);
    explicit Byte(std::vector<std::uint8_t> data) noexcept;
    Byte(const Byte&) = default;
    Byte(Byte&&) noexcept = default;
    Byte& operator=(const Byte&) = default;
    Byte& operator=(Byte&&) noexcept = default;
    ~Byte() override;

    std::uint32_t GetSize() const noexcept;
    // Copies min(GetSize(), capacity) bytes to out and returns how many were copied.
    std::size_t GetValue(std::uint8_t* out, std::size_t capacity) const noexcept;
    void SetValue(const std::uint8_t* data, std::size_t size);

    std::span<const std::uint8_t> Data() const noexcept { return m_data; }
    // The bytes as upper-case hexadecimal, two digits a byte, nothing between.
    String GetHexText() const;
    bool operator==(const Byte& other) const noexcept { return m_data == other.m_data; }

private:
    std::vector<std::uint8_t> m_data;
};

} // namespace Halden::Qm::System
