#pragma once

// The few Unicode services the base library needs. Two implementations give
// the same answers: UnicodeIcu.cpp asks ICU (the Linux build), UnicodeTables.cpp
// carries its own code and tables (builds without ICU).

#include <cstddef>
#include <string>
#include <string_view>

namespace Halden::Qm::System::Unicode {

// Simple case folding (CaseFolding.txt statuses C and S, the default
// mappings): one code point to one code point. Values that are not code
// points (surrogates, above U+10FFFF) come back as they are.
char32_t FoldCase(char32_t codePoint) noexcept;

// The White_Space property.
bool IsWhiteSpace(char32_t codePoint) noexcept;

// Whether the code point is of general category Cc, Cf, Cs, Zl, Zp or Zs: a
// control, a format character, a surrogate, a line or paragraph separator or
// a space. These show as nothing or as a plain space.
bool IsControlFormatOrSeparator(char32_t codePoint) noexcept;

// UTF-8 to UTF-16. Every maximal part of an ill-formed sequence becomes one
// U+FFFD (an overlong form, an encoded surrogate, a cut sequence, a stray
// byte), so every input converts. Embedded NULs are kept.
std::u16string Utf16FromUtf8(std::string_view utf8);

// UTF-16 to UTF-8. Each unpaired surrogate becomes U+FFFD.
std::string Utf8FromUtf16(std::u16string_view utf16);

constexpr char32_t kReplacementCharacter = 0xFFFD;

constexpr bool IsLeadSurrogate(char32_t unit) noexcept { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool IsTrailSurrogate(char32_t unit) noexcept { return unit >= 0xDC00 && unit <= 0xDFFF; }

constexpr char32_t CombineSurrogates(char32_t lead, char32_t trail) noexcept {
    return 0x10000 + ((lead - 0xD800) << 10) + (trail - 0xDC00);
}

// The code point at index, stepping index past it. An unpaired surrogate comes
// back as itself. index < text.size().
constexpr char32_t NextCodePoint(std::u16string_view text, std::size_t& index) noexcept {
    const char32_t unit = text[index++];
    if (IsLeadSurrogate(unit) && index < text.size() && IsTrailSurrogate(text[index])) {
        return CombineSurrogates(unit, text[index++]);
    }
    return unit;
}

// The code point ending at index, stepping index back to its start. An
// unpaired surrogate comes back as itself. index > 0.
constexpr char32_t PreviousCodePoint(std::u16string_view text, std::size_t& index) noexcept {
    const char32_t unit = text[--index];
    if (IsTrailSurrogate(unit) && index > 0 && IsLeadSurrogate(text[index - 1])) {
        return CombineSurrogates(text[--index], unit);
    }
    return unit;
}

// Appends a code point in UTF-16; a lone surrogate value goes in as one unit.
// codePoint <= 0x10FFFF.
inline void AppendUtf16(std::u16string& out, char32_t codePoint) {
    if (codePoint < 0x10000) {
        out.push_back(static_cast<char16_t>(codePoint));
    } else {
        out.push_back(static_cast<char16_t>(0xD7C0 + (codePoint >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 | (codePoint & 0x3FF)));
    }
}

} // namespace Halden::Qm::System::Unicode
