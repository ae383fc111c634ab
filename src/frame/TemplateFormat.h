#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>
#include <type_traits>
#include <variant>

#include "System/String.h"

namespace Halden::Qm::Standard {

// One argument of a resource template, with the type the caller passes, as the
// C library would receive it through printf's variable arguments: values of 16
// bits or fewer travel as 32-bit integers, texts as UTF-16 characters.
using TemplateArgument =
    std::variant<std::u16string_view, std::int32_t, std::uint32_t, std::int64_t, std::uint64_t, double>;

// Both formatters understand %% and the conversions d i u o x X c C s S e E f F
// g G a A with flags (- + space 0 #), width and precision (each capped at 4096,
// so no template can ask for megabytes of padding) and the size letters of the
// Windows C library: hh and h narrow an integer to 8 and 16 bits, none, l, w and
// I32 mean 32 bits, ll, I64, j and q 64 bits. A number is converted at the
// width those letters give, as the C library would: an int of -1 under %x is
// ffffffff, under %hx ffff. Resource text never reaches the C library's printf.

// The lenient filler of the trouble texts: a template can never fail. A
// conversion without an argument gives no text; a text meets a numeric
// conversion as itself, a number meets %s as its decimal form; a conversion
// without size letters takes a number at its own width; an unknown conversion
// is copied as it stands. The result is cut at maxLength characters (never
// inside a surrogate pair).
System::String FormatTemplate(std::u16string_view format, std::span<const TemplateArgument> arguments,
                              std::size_t maxLength = std::numeric_limits<std::size_t>::max());

// The checked filler of the translator: every conversion must take the next
// argument at its declared type (a 32-bit conversion a 32-bit integer of either
// sign, a 64-bit one a 64-bit integer, %s a text, a floating conversion a
// double). A template that asks for more arguments than it is given, that
// meets an argument of another kind, or that holds %n, %p, '*' or an unknown
// conversion throws System::Exception naming the conversion; arguments the
// template leaves unused at its end are ignored, as in C.
System::String FormatCheckedTemplate(std::u16string_view format, std::span<const TemplateArgument> arguments);

// The argument for a C++ value: its own width and signedness, never widened.
template <typename T> TemplateArgument MakeTemplateArgument(const T& value) {
    using V = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<V, System::String>) {
        return value.View();
    } else if constexpr (std::is_convertible_v<const V&, std::u16string_view>) {
        return std::u16string_view(value);
    } else if constexpr (std::is_same_v<V, bool>) {
        return static_cast<std::int32_t>(value);
    } else if constexpr (std::is_integral_v<V> && sizeof(V) <= sizeof(std::int32_t)) {
        // Promoted as C promotes variable arguments: narrow types become int.
        if constexpr (std::is_signed_v<V> || sizeof(V) < sizeof(std::int32_t)) {
            return static_cast<std::int32_t>(value);
        } else {
            return static_cast<std::uint32_t>(value);
        }
    } else if constexpr (std::is_integral_v<V> && sizeof(V) == sizeof(std::int64_t)) {
        if constexpr (std::is_signed_v<V>) {
            return static_cast<std::int64_t>(value);
        } else {
            return static_cast<std::uint64_t>(value);
        }
    } else {
        static_assert(std::is_floating_point_v<V>, "a template argument is a text, an integer or a double");
        return static_cast<double>(value);
    }
}

// FormatCheckedTemplate with C++ values: FillTemplate(format, name, 42, 1.5).
template <typename... Args> System::String FillTemplate(std::u16string_view format, const Args&... args) {
    const TemplateArgument arguments[sizeof...(Args) + 1] = {MakeTemplateArgument(args)..., std::int32_t{0}};
    return FormatCheckedTemplate(format, std::span<const TemplateArgument>(arguments, sizeof...(Args)));
}

} // namespace Halden::Qm::Standard
