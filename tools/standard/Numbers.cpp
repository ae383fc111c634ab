/*
 * Parses command-line numbers strictly. allOf checks that the text is made only of permitted
 * digits, and `convert` then runs std::from_chars, which adds the range check and makes sure the
 * whole text was consumed. Unsigned and 64-bit forms also take hexadecimal after a 0x or 0X
 * prefix. Every parser returns an empty optional rather than throwing.
 */
#include "Numbers.h"

#include <charconv>
#include <system_error>

namespace Halden::Qm::Standard::Cli {

namespace {

// An empty text is rejected, so "" is not read as 0.
bool allOf(std::string_view text, std::string_view digits) {
    return !text.empty() && text.find_first_not_of(digits) == std::string_view::npos;
}

// from_chars after the digits were checked: it only adds the range check.
template <typename Number> std::optional<Number> convert(std::string_view text, int base) {
    Number number{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number, base);
    // The text has to be consumed to the end and the value has to fit Number, otherwise nothing is
    // returned.
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return number;
}

// Expects a text that IsHexNumber accepted; "0x" on its own leaves no digits and gives nothing.
std::optional<std::uint64_t> parseHex64(std::string_view text) {
    const std::string_view digits = text.substr(2);
    return allOf(digits, "0123456789abcdefABCDEF") ? convert<std::uint64_t>(digits, 16) : std::nullopt;
}

} // namespace

// Checks only the prefix, so "0x" and "0xZZ" count as hexadecimal here and the parsers reject them
// afterwards.
bool IsHexNumber(std::string_view text) { return text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0; }

std::optional<std::int32_t> ParseInt32(std::string_view text) {
    // The minus sign is skipped only for the digit check; from_chars gets the whole text and reads
    // the sign, so "-2147483648" parses, "2147483648" is out of range, and "-" or "+5" give
    // nothing.
    const std::string_view digits = text.substr(text.rfind('-', 0) == 0 ? 1 : 0);
    if (!allOf(digits, "0123456789")) {
        return std::nullopt;
    }
    return convert<std::int32_t>(text, 10);
}

std::optional<std::uint32_t> ParseUInt32(std::string_view text) {
    if (IsHexNumber(text)) {
        const std::string_view digits = text.substr(2);
        return allOf(digits, "0123456789abcdefABCDEF") ? convert<std::uint32_t>(digits, 16) : std::nullopt;
    }
    return allOf(text, "0123456789") ? convert<std::uint32_t>(text, 10) : std::nullopt;
}

std::optional<std::int64_t> ParseInt64(std::string_view text) {
    if (IsHexNumber(text)) {
        const auto bits = parseHex64(text);
        // The 64 bits are kept as they are: "0xFFFFFFFFFFFFFFFF" gives -1.
        return bits ? std::optional<std::int64_t>(static_cast<std::int64_t>(*bits)) : std::nullopt;
    }
    const std::string_view digits = text.substr(text.rfind('-', 0) == 0 ? 1 : 0);
    return allOf(digits, "0123456789") ? convert<std::int64_t>(text, 10) : std::nullopt;
}

std::optional<std::uint64_t> ParseUInt64(std::string_view text) {
    if (IsHexNumber(text)) {
        return parseHex64(text);
    }
    // No sign is accepted, so "-1" gives nothing instead of wrapping around.
    return allOf(text, "0123456789") ? convert<std::uint64_t>(text, 10) : std::nullopt;
}

} // namespace Halden::Qm::Standard::Cli
