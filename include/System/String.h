#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "System/Char.h"
#include "System/Export.h"
#include "System/Object.h"

namespace Halden::Qm::System {

// UTF-16 text. Positions and lengths count UTF-16 code units.
//
// Decisions of this library:
// - Compare(a, b, true) compares code points under Unicode simple case
//   folding, Compare(a, b, false) code units; both return -1, 0 or 1.
// - Trim removes Unicode white space (White_Space property) from both ends.
// - Replace changes every non-overlapping occurrence, left to right; an empty
//   search text throws ArgumentException.
// - LastIndexOf(text, start) gives the last position p <= start at which text
//   begins (start beyond the end counts as the end), or -1 when there is none
//   or start is negative. An empty text is found at min(start, length).
// - Substring throws ArgumentException when start or count leave the text;
//   Substring(GetLength()) is the empty text.
// - GetChars and SetChars throw ArgumentException outside [0, GetLength()).
// - A null pointer given as text counts as the empty text.
// - The conversion to a character pointer is explicit, so that a String never
//   turns into a pointer (or a truth value) by accident.
class HALDEN_QM_EXPORT String : public Object {
public:
    static const String Empty;

    String() = default;
    String(const char16_t* text); // NOLINT(google-explicit-constructor): text literals are Strings
    explicit String(std::u16string_view text);
    explicit String(std::u16string&& text) noexcept;
    String(const String&) = default;
    String(String&&) noexcept = default;
    String& operator=(const String&) = default;
    String& operator=(String&&) noexcept = default;
    ~String() override;

    // UTF-8 bridges for the host and the command line; invalid input becomes U+FFFD.
    static String FromUtf8(std::string_view utf8);
    std::string ToUtf8() const;

    // The longest prefix of text with at most maxUnits code units that does
    // not split a surrogate pair: a pair across the limit is dropped whole.
    // Lone surrogates count as single units.
    static std::u16string_view CutAtCodePoint(std::u16string_view text, std::size_t maxUnits) noexcept;

    String& operator+=(const String& other);
    String& Append(const char16_t* text);

    bool Equals(const String& other) const noexcept;
    static int Compare(const String& a, const String& b, bool ignoreCase);
    // Every code point replaced by its simple case folding (default, not
    // Turkic): one code point to one, so the length in code units is kept and
    // unpaired surrogates pass unchanged. What Compare(a, b, true) compares.
    static std::u16string FoldCase(std::u16string_view text);

    int GetLength() const noexcept;
    const char16_t* GetUnicodeString() const noexcept;
    explicit operator const char16_t*() const noexcept;
    void SetUnicodeString(const char16_t* text);

    String& Replace(const String& oldText, const String& newText);
    String& Trim();
    String Substring(int start) const;
    String Substring(int start, int count) const;
    int IndexOf(const String& text, int start = 0) const noexcept;
    int LastIndexOf(const String& text, int start) const noexcept;

    Char GetChars(int index) const;
    void SetChars(int index, Char value);

    std::u16string_view View() const noexcept { return m_text; }
    const std::u16string& Str() const noexcept { return m_text; }

    String ToString() const override;

private:
    std::u16string m_text;
};

HALDEN_QM_EXPORT String operator+(const String& a, const String& b);
HALDEN_QM_EXPORT String operator+(const String& a, const char16_t* b);
HALDEN_QM_EXPORT String operator+(const char16_t* a, const String& b);
HALDEN_QM_EXPORT bool operator==(const String& a, const String& b) noexcept;
HALDEN_QM_EXPORT bool operator==(const String& a, const char16_t* b) noexcept;

} // namespace Halden::Qm::System
