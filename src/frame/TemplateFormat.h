#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <string_view>
#include <variant>

#include "System/String.h"

namespace Halden::Qm::Standard {

// One argument of a resource template.
using TemplateArgument = std::variant<std::u16string_view, std::int64_t, std::uint64_t, double>;

// Fills a printf-style template from the string table with typed arguments,
// taken in order. Understood: %% and conversions d i u o x X c s S e E f F g G
// with flags (- + space 0 #), width and precision; size modifiers (h l ll I64 L
// z j) are read and ignored, since each argument carries its own type. The
// template never controls memory: a conversion without an argument gives no
// text, a string meets a numeric conversion as its text, a number meets %s as
// its decimal form, and an unknown conversion is copied as it stands. The
// result is cut at maxLength characters (never inside a surrogate pair).
System::String FormatTemplate(std::u16string_view format, std::span<const TemplateArgument> arguments,
                              std::size_t maxLength = std::numeric_limits<std::size_t>::max());

} // namespace Halden::Qm::Standard
