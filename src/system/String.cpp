/*
 * UTF-16 text value with bounds-checked indexing and substrings, code-point-aware trimming,
 * cutting and case-insensitive comparison, and UTF-8 conversion through the Unicode helpers.
 * Positions and lengths are int counts of UTF-16 units, and a size above INT_MAX is reported as
 * INT_MAX. Every member that accepts a char16_t pointer treats null as empty text. An out-of-range
 * position throws ArgumentException, except in IndexOf and LastIndexOf, which return -1.
 */
#include "System/String.h"

#include <algorithm>
#include <limits>

#include "System/Exception.h"
#include "Unicode.h"

namespace Halden::Qm::System {

namespace {

const char16_t* orEmpty(const char16_t* text) noexcept { return text != nullptr ? text : u""; }

// Accepts a value equal to limit, so a start at the very end gives an empty substring instead of
// throwing.
std::size_t checkedPosition(int value, std::size_t limit) {
    if (value < 0 || static_cast<std::size_t>(value) > limit) {
        throw ArgumentException(String(u"position out of range"), 0, 0);
    }
    return static_cast<std::size_t>(value);
}

int toInt(std::size_t value) noexcept {
    return static_cast<int>(std::min<std::size_t>(value, std::numeric_limits<int>::max()));
}

} // namespace

// A shared empty instance. References to it stay valid for the life of the program.
const String String::Empty;

String::String(const char16_t* text) : m_text(orEmpty(text)) {}
String::String(std::u16string_view text) : m_text(text) {}
String::String(std::u16string&& text) noexcept : m_text(std::move(text)) {}
String::~String() = default;

String String::FromUtf8(std::string_view utf8) { return String(Unicode::Utf16FromUtf8(utf8)); }

std::string String::ToUtf8() const { return Unicode::Utf8FromUtf16(m_text); }

// Cuts to at most maxUnits units without splitting a surrogate pair. "a" followed by U+1F600 is
// three units; with maxUnits 2 the lead surrogate would end the text, so only "a" is kept.
std::u16string_view String::CutAtCodePoint(std::u16string_view text, std::size_t maxUnits) noexcept {
    if (text.size() <= maxUnits) {
        return text;
    }
    std::size_t end = maxUnits;
    // The end > 0 test guards end - 1. text[end] is in range because the text is longer than
    // maxUnits.
    if (end > 0 && Unicode::IsLeadSurrogate(text[end - 1]) && Unicode::IsTrailSurrogate(text[end])) {
        --end;
    }
    return text.substr(0, end);
}

String& String::operator+=(const String& other) {
    m_text += other.m_text;
    return *this;
}

String& String::Append(const char16_t* text) {
    m_text += orEmpty(text);
    return *this;
}

bool String::Equals(const String& other) const noexcept { return m_text == other.m_text; }

int String::Compare(const String& a, const String& b, bool ignoreCase) {
    if (!ignoreCase) {
        const int order = a.m_text.compare(b.m_text);
        // std::u16string::compare may return any sign magnitude, so it is reduced to -1, 0 or 1.
        return order < 0 ? -1 : (order == 0 ? 0 : 1);
    }
    // Code point by code point, so that a supplementary character orders by
    // its value and not by its lead surrogate.
    const std::u16string fa = FoldCase(a.m_text);
    const std::u16string fb = FoldCase(b.m_text);
    std::size_t ia = 0;
    std::size_t ib = 0;
    while (ia < fa.size() && ib < fb.size()) {
        const char32_t ca = Unicode::NextCodePoint(fa, ia);
        const char32_t cb = Unicode::NextCodePoint(fb, ib);
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
    }
    // When one folded text is a prefix of the other, the longer one orders after.
    if (ia < fa.size()) {
        return 1;
    }
    return ib < fb.size() ? -1 : 0;
}

std::u16string String::FoldCase(std::u16string_view text) {
    std::u16string folded;
    folded.reserve(text.size());
    std::size_t index = 0;
    // An unpaired surrogate passes through unchanged as a single unit.
    while (index < text.size()) {
        Unicode::AppendUtf16(folded, Unicode::FoldCase(Unicode::NextCodePoint(text, index)));
    }
    return folded;
}

int String::GetLength() const noexcept { return toInt(m_text.size()); }

const char16_t* String::GetUnicodeString() const noexcept { return m_text.c_str(); }

String::operator const char16_t*() const noexcept { return m_text.c_str(); }

void String::SetUnicodeString(const char16_t* text) { m_text = orEmpty(text); }

String& String::Replace(const String& oldText, const String& newText) {
    // An empty search text would be found at the same position forever, so it is rejected.
    if (oldText.m_text.empty()) {
        throw ArgumentException(String(u"empty search text"), 0, 0);
    }
    std::u16string result;
    std::size_t from = 0;
    for (std::size_t at = m_text.find(oldText.m_text); at != std::u16string::npos;
         at = m_text.find(oldText.m_text, from)) {
        result.append(m_text, from, at - from);
        result += newText.m_text;
        from = at + oldText.m_text.size();
    }
    // from stays 0 only when nothing matched, because a match at 0 moves it past the non-empty
    // search text. The text is then left as it is.
    if (from == 0) {
        return *this;
    }
    result.append(m_text, from, std::u16string::npos);
    m_text = std::move(result);
    return *this;
}

String& String::Trim() {
    // Steps by code point so that white space outside the BMP is seen too.
    std::size_t begin = 0;
    const std::size_t length = m_text.size();
    while (begin < length) {
        std::size_t next = begin;
        if (!Unicode::IsWhiteSpace(Unicode::NextCodePoint(m_text, next))) {
            break;
        }
        begin = next;
    }
    std::size_t end = length;
    // end never passes begin, so text that is all white space becomes empty.
    while (end > begin) {
        std::size_t previous = end;
        if (!Unicode::IsWhiteSpace(Unicode::PreviousCodePoint(m_text, previous))) {
            break;
        }
        end = previous;
    }
    m_text = m_text.substr(begin, end - begin);
    return *this;
}

String String::Substring(int start) const {
    const std::size_t from = checkedPosition(start, m_text.size());
    return String(std::u16string_view(m_text).substr(from));
}

String String::Substring(int start, int count) const {
    const std::size_t from = checkedPosition(start, m_text.size());
    // count is checked against what remains after start: "abc".Substring(1, 2) gives "bc", and
    // Substring(1, 3) throws.
    const std::size_t n = checkedPosition(count, m_text.size() - from);
    return String(std::u16string_view(m_text).substr(from, n));
}

int String::IndexOf(const String& text, int start) const noexcept {
    if (start < 0 || static_cast<std::size_t>(start) > m_text.size()) {
        return -1;
    }
    const std::size_t at = m_text.find(text.m_text, static_cast<std::size_t>(start));
    return at == std::u16string::npos ? -1 : toInt(at);
}

int String::LastIndexOf(const String& text, int start) const noexcept {
    if (start < 0) {
        return -1;
    }
    // A start past the end is clamped by rfind, so the whole string is searched. A match may begin
    // at start itself.
    const std::size_t at = m_text.rfind(text.m_text, static_cast<std::size_t>(start));
    return at == std::u16string::npos ? -1 : toInt(at);
}

// Indexes UTF-16 units, so a character outside the BMP occupies two indexes.
Char String::GetChars(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= m_text.size()) {
        throw ArgumentException(String(u"index out of range"), 0, 0);
    }
    return Char(m_text[static_cast<std::size_t>(index)]);
}

void String::SetChars(int index, Char value) {
    if (index < 0 || static_cast<std::size_t>(index) >= m_text.size()) {
        throw ArgumentException(String(u"index out of range"), 0, 0);
    }
    m_text[static_cast<std::size_t>(index)] = value.GetValue();
}

String String::ToString() const { return *this; }

String operator+(const String& a, const String& b) {
    String result(a);
    result += b;
    return result;
}

String operator+(const String& a, const char16_t* b) {
    String result(a);
    result.Append(b);
    return result;
}

String operator+(const char16_t* a, const String& b) {
    String result(a);
    result += b;
    return result;
}

bool operator==(const String& a, const String& b) noexcept { return a.Equals(b); }

bool operator==(const String& a, const char16_t* b) noexcept {
    // A null pointer compares like the empty string.
    return a.View() == std::u16string_view(b != nullptr ? b : u"");
}

} // namespace Halden::Qm::System
