#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace Halden::Qm::Standard::Cli {

// Numbers on the command line are plain: digits only, no white space, no sign
// but the minus of a signed number, nothing after them. The C library's and
// CLI11's readers accept more (leading blanks, an empty text as 0, octal for a
// leading 0), which would let a typo through as some other number.

// Decimal, an optional leading '-'; nothing when not a plain number or out of range.
std::optional<std::int32_t> ParseInt32(std::string_view text);

// Decimal, or hexadecimal after "0x" / "0X"; nothing when not a plain number
// or out of range.
std::optional<std::uint32_t> ParseUInt32(std::string_view text);

// The 64-bit forms: decimal (signed with an optional leading '-'), or
// hexadecimal after "0x" / "0X", whose bits a signed result takes as they are.
std::optional<std::int64_t> ParseInt64(std::string_view text);
std::optional<std::uint64_t> ParseUInt64(std::string_view text);

// Whether the text starts as a hexadecimal number ("0x" / "0X").
bool IsHexNumber(std::string_view text);

} // namespace Halden::Qm::Standard::Cli
