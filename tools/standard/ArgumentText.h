#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Halden::Qm::Standard::Cli {

// Arguments reach the library as UTF-16 text, and its conversion turns every
// ill-formed byte into U+FFFD: names differing only there would become one.
// The command therefore takes well-formed UTF-8 only (no overlong forms, no
// surrogates, nothing above U+10FFFF).
bool IsWellFormedUtf8(std::string_view text) noexcept;

// The text for a message: the bytes of no well-formed character and control
// characters as \xNN, the rest as it is.
std::string ShownText(std::string_view text);

// Why the command line cannot be taken, naming the first argument that is not
// well-formed UTF-8 by its position and its text; nothing when all are.
std::optional<std::string> IllFormedArgument(int argc, const char* const* argv);

} // namespace Halden::Qm::Standard::Cli
