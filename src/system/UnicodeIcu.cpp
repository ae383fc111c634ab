// The Unicode services through ICU (see Unicode.h).

#include "Unicode.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utypes.h>

#include <algorithm>

#include "System/Exception.h"
#include "System/String.h"

namespace Halden::Qm::System::Unicode {

namespace {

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

} // namespace

char32_t FoldCase(char32_t codePoint) noexcept {
    if (codePoint > 0x10FFFF) {
        return codePoint;
    }
    return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(codePoint), U_FOLD_CASE_DEFAULT));
}

bool IsWhiteSpace(char32_t codePoint) noexcept {
    return codePoint <= 0x10FFFF && u_isUWhiteSpace(static_cast<UChar32>(codePoint));
}

bool IsControlFormatOrSeparator(char32_t codePoint) noexcept {
    if (codePoint > 0x10FFFF) {
        return false;
    }
    switch (u_charType(static_cast<UChar32>(codePoint))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
        return true;
    default:
        return false;
    }
}

std::u16string Utf16FromUtf8(std::string_view utf8) {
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
    return out;
}

std::string Utf8FromUtf16(std::u16string_view utf16) {
    std::string out;
    std::size_t done = 0;
    while (done < utf16.size()) {
        // In chunks that never split a surrogate pair (see Utf16FromUtf8).
        std::size_t end = std::min(utf16.size(), done + kChunkUnits);
        if (end < utf16.size() && U16_IS_LEAD(utf16[end - 1]) && U16_IS_TRAIL(utf16[end])) {
            --end;
        }
        const std::size_t start = out.size();
        const std::size_t room = (end - done) * 3; // a UTF-16 unit never takes more than three bytes
        out.resize(start + room);
        int32_t length = 0;
        UErrorCode status = U_ZERO_ERROR;
        u_strToUTF8WithSub(out.data() + start, static_cast<int32_t>(room), &length, utf16.data() + done,
                           static_cast<int32_t>(end - done), 0xFFFD, nullptr, &status);
        throwIfFailed(status, "UTF-16");
        out.resize(start + static_cast<std::size_t>(length));
        done = end;
    }
    return out;
}

} // namespace Halden::Qm::System::Unicode
