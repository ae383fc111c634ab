// The Unicode services without a library (see Unicode.h): our own UTF-8 and
// UTF-16 code, and tables generated once from ICU by
// scripts/generate-unicode-tables.cpp, so that this build answers as the ICU
// build does.

#include "Unicode.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace Halden::Qm::System::Unicode {

namespace {

struct FoldRun {
    char32_t first;
    char32_t last;
    std::int32_t delta;
    int step;
};

struct CodePointRange {
    char32_t first;
    char32_t last;
};

#include "UnicodeTablesData.inc"

// The entry whose range could hold c: the last one starting at or before it.
template <typename Entry, std::size_t N> const Entry* entryFor(const Entry (&table)[N], char32_t c) noexcept {
    const Entry* after = std::upper_bound(std::begin(table), std::end(table), c,
                                          [](char32_t v, const Entry& e) { return v < e.first; });
    if (after == std::begin(table)) {
        return nullptr;
    }
    const Entry* entry = std::prev(after);
    return c <= entry->last ? entry : nullptr;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

} // namespace

char32_t FoldCase(char32_t codePoint) noexcept {
    const FoldRun* run = entryFor(kFoldRuns, codePoint);
    if (run == nullptr || (codePoint - run->first) % static_cast<char32_t>(run->step) != 0) {
        return codePoint;
    }
    return static_cast<char32_t>(static_cast<std::int32_t>(codePoint) + run->delta);
}

bool IsWhiteSpace(char32_t codePoint) noexcept { return entryFor(kWhiteSpace, codePoint) != nullptr; }

bool IsControlFormatOrSeparator(char32_t codePoint) noexcept {
    return entryFor(kControlFormatOrSeparator, codePoint) != nullptr;
}

std::u16string Utf16FromUtf8(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i++]);
        if (lead < 0x80) {
            out.push_back(lead);
            continue;
        }
        // The lead byte fixes the length and the range of the first trail
        // byte: that range shuts out overlong forms, encoded surrogates and
        // values above U+10FFFF. C0, C1, F5..FF and trail bytes lead nothing.
        int trails = 0;
        char32_t c = 0;
        unsigned low = 0x80;
        unsigned high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            trails = 1;
            c = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            trails = 2;
            c = lead & 0x0Fu;
            low = lead == 0xE0 ? 0xA0 : low;
            high = lead == 0xED ? 0x9F : high;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            trails = 3;
            c = lead & 0x07u;
            low = lead == 0xF0 ? 0x90 : low;
            high = lead == 0xF4 ? 0x8F : high;
        } else {
            out.push_back(static_cast<char16_t>(kReplacementCharacter));
            continue;
        }
        // A sequence cut short (by the end or by a byte that cannot follow)
        // is one maximal ill-formed part: one U+FFFD, and the byte that broke
        // it starts anew.
        bool whole = true;
        for (int k = 0; k < trails; ++k) {
            if (i == utf8.size()) {
                whole = false;
                break;
            }
            const auto trail = static_cast<unsigned char>(utf8[i]);
            if (trail < low || trail > high) {
                whole = false;
                break;
            }
            c = (c << 6) | (trail & 0x3Fu);
            ++i;
            low = 0x80;
            high = 0xBF;
        }
        AppendUtf16(out, whole ? c : kReplacementCharacter);
    }
    return out;
}

std::string Utf8FromUtf16(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    std::size_t i = 0;
    while (i < utf16.size()) {
        const char32_t c = NextCodePoint(utf16, i);
        appendUtf8(out, IsLeadSurrogate(c) || IsTrailSurrogate(c) ? kReplacementCharacter : c);
    }
    return out;
}

} // namespace Halden::Qm::System::Unicode
