#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Halden::Qm::Standard::Cli {

// A JSON string literal (quotes included) for UTF-8 text.
std::string JsonString(std::string_view utf8);

// The text as a JSON string literal, or null when there is none.
std::string JsonOptional(const std::optional<std::string>& utf8);

} // namespace Halden::Qm::Standard::Cli
