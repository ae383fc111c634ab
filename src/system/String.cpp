#include "System/String.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <limits>

#include "System/Exception.h"

namespace Halden::Qm::System {

namespace {

const char16_t* orEmpty(const char16_t* text) noexcept { return text != nullptr ? text : u""; }

std::size_t checkedPosition(int value, std::size_t limit) {
    if (value < 0 || static_cast<std::size_t>(value) > limit) {
        throw ArgumentException(String(u"position out of range"), 0, 0);
    }
    return static_cast<std::size_t>(value);
}

// Conversions run in chunks of this many units, far below ICU's int32 limit.
constexpr std::size_t kChunkUnits = std::size_t{1} << 24;

bool isUtf8Continuation(char byte) noexcept { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Substitution makes every input convertible; a failure is ICU's own, and an
// empty or cut text in its place would pass for a result.
void throwIfFailed(UErrorCode status, const char* from) {
    if (U_FAILURE(status)) {
        throw SystemException(String(u"text conversion failed: ") + String::FromUtf8(from) + u" input, " +
                                  String::FromUtf8(u_errorName(status)),
                              0, 0);
    }
}

int toInt(std::size_t value) noexcept {
    return static_cast<int>(std::min<std::size_t>(value, std::numeric_limits<int>::max()));
}

} // namespace

const String String::Empty;

String::String(const char16_t* text) : m_text(orEmpty(text)) {}
String::String(std::u16string_view text) : m_text(text) {}
String::String(std::u16string&& text) noexcept : m_text(std::move(text)) {}
String::~String() = default;

String String::FromUtf8(std::string_view utf8) {
    std::u16string out;
    std::size_t done = 0;
    while (done < utf8.size()) {
        // ICU takes int32 lengths: the text goes in chunks, each ending before
        // a sequence's first byte so that no character is split. Four
        // continuation bytes in a row belong to no character; a cut there is
        // as good as any.
        std::size_t end = std::min(utf8.size(), done + kChunkUnits);
        for (int back = 0; back < 3 && end < utf8.size() && isUtf8Continuation(utf8[end]); ++back) {
            --end;
        }
        const std::size_t start = out.size();
        out.resize(start + (end - done)); // never more UTF-16 units than UTF-8 bytes
        int32_t length = 0;
        UErrorCode status = U_ZERO_ERROR;
        u_strFromUTF8WithSub(out.data() + start, static_cast<int32_t>(end - done), &length,
                             utf8.data() + done, static_cast<int32_t>(end - done), 0xFFFD, nullptr, &status);
        throwIfFailed(status, "UTF-8");
        out.resize(start + static_cast<std::size_t>(length));
        done = end;
    }
    return String(std::move(out));
}

std::string String::ToUtf8() const {
    std::string out;
    std::size_t done = 0;
    while (done < m_text.size()) {
        // In chunks that never split a surrogate pair (see FromUtf8).
        std::size_t end = std::min(m_text.size(), done + kChunkUnits);
        if (end < m_text.size() && U16_IS_LEAD(m_text[end - 1]) && U16_IS_TRAIL(m_text[end])) {
            --end;
        }
        const std::size_t start = out.size();
        const std::size_t room = (end - done) * 3; // a UTF-16 unit never takes more than three bytes
        out.resize(start + room);
        int32_t length = 0;
        UErrorCode status = U_ZERO_ERROR;
        u_strToUTF8WithSub(out.data() + start, static_cast<int32_t>(room), &length, m_text.data() + done,
                           static_cast<int32_t>(end - done), 0xFFFD, nullptr, &status);
        throwIfFailed(status, "UTF-16");
        out.resize(start + static_cast<std::size_t>(length));
        done = end;
    }
    return out;
}

std::u16string_view String::CutAtCodePoint(std::u16string_view text, std::size_t maxUnits) noexcept {
    if (text.size() <= maxUnits) {
        return text;
    }
    std::size_t end = maxUnits;
    if (end > 0 && U16_IS_LEAD(text[end - 1]) && U16_IS_TRAIL(text[end])) {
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
        return order < 0 ? -1 : (order == 0 ? 0 : 1);
    }
    // Code point by code point, so that a supplementary character orders by
    // its value and not by its lead surrogate.
    const std::u16string fa = FoldCase(a.m_text);
    const std::u16string fb = FoldCase(b.m_text);
    std::size_t ia = 0;
    std::size_t ib = 0;
    while (ia < fa.size() && ib < fb.size()) {
        UChar32 ca;
        UChar32 cb;
        U16_NEXT(fa.data(), ia, fa.size(), ca);
        U16_NEXT(fb.data(), ib, fb.size(), cb);
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
    }
    if (ia < fa.size()) {
        return 1;
    }
    return ib < fb.size() ? -1 : 0;
}

std::u16string String::FoldCase(std::u16string_view text) {
    std::u16string folded;
    folded.reserve(text.size());
    const char16_t* data = text.data();
    const std::size_t length = text.size();
    std::size_t index = 0;
    while (index < length) {
        UChar32 codePoint;
        U16_NEXT(data, index, length, codePoint);
        codePoint = u_foldCase(codePoint, U_FOLD_CASE_DEFAULT);
        if (U_IS_BMP(codePoint)) {
            folded.push_back(static_cast<char16_t>(codePoint));
        } else {
            folded.push_back(U16_LEAD(codePoint));
            folded.push_back(U16_TRAIL(codePoint));
        }
    }
    return folded;
}

int String::GetLength() const noexcept { return toInt(m_text.size()); }

const char16_t* String::GetUnicodeString() const noexcept { return m_text.c_str(); }

String::operator const char16_t*() const noexcept { return m_text.c_str(); }

void String::SetUnicodeString(const char16_t* text) { m_text = orEmpty(text); }

String& String::Replace(const String& oldText, const String& newText) {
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
        UChar32 c;
        U16_NEXT(m_text.data(), next, length, c);
        if (!u_isUWhiteSpace(c)) {
            break;
        }
        begin = next;
    }
    std::size_t end = length;
    while (end > begin) {
        std::size_t previous = end;
        UChar32 c;
        U16_PREV(m_text.data(), 0, previous, c);
        if (!u_isUWhiteSpace(c)) {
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
    const std::size_t at = m_text.rfind(text.m_text, static_cast<std::size_t>(start));
    return at == std::u16string::npos ? -1 : toInt(at);
}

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
    return a.View() == std::u16string_view(b != nullptr ? b : u"");
}

} // namespace Halden::Qm::System
