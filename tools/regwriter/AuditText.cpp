/*
 * Renders names and reasons for audit lines as one double-quoted UTF-8 field. QuotedName walks the
 * text one code point at a time. It backslash-escapes quotes and backslashes, writes control,
 * format and separator characters other than space as hex escapes, writes everything else as
 * UTF-8, and stops at whichever of the unit and byte limits comes first. When anything is left
 * out, a suffix gives the full length in UTF-16 units and a SHA-256 prefix of the whole text.
 */
#include "AuditText.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "Sha256.h"
#include "System/String.h"
#include "system/Unicode.h"

namespace Halden::Qm::Standard::RegWriter {

namespace {

// 16 of the digest's 32 bytes, shown as 32 hex digits.
constexpr std::size_t kDigestBytesShown = 16;

// Space is a separator, but it stays literal so that plain names read as they are.
bool showsAsNothing(char32_t codePoint) {
    return codePoint != U' ' && System::Unicode::IsControlFormatOrSeparator(codePoint);
}

void appendUtf8(std::string& out, char32_t codePoint) {
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

void appendEscaped(std::string& out, char32_t codePoint) {
    char escape[16];
    if (codePoint < 0x20 || codePoint == 0x7F) {
        std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(codePoint));
    } else if (codePoint < 0x10000) {
        std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(codePoint));
    } else {
        std::snprintf(escape, sizeof escape, "\\U%08X", static_cast<unsigned>(codePoint));
    }
    out += escape;
}

// The first half of the SHA-256 digest of the name's UTF-16LE bytes, in hex:
// enough that no one finds two names alike in it.
std::string digestText(std::u16string_view text) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(2 * text.size());
    for (const char16_t unit : text) {
        // Putting the low byte first makes the bytes UTF-16LE whatever the host's byte order: 'A'
        // (0x0041) gives 0x41, 0x00.
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    const auto digest = Sha256(bytes);
    std::string hex;
    for (std::size_t i = 0; i < kDigestBytesShown; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned>(digest[i]));
        hex += pair;
    }
    return hex;
}

} // namespace

std::string QuotedName(std::u16string_view text, std::size_t maxUnits, std::size_t maxBytes) {
    // The text is first bounded to maxUnits units; the loop then holds the output to maxBytes.
    const std::u16string_view shown = System::String::CutAtCodePoint(text, maxUnits);
    std::string out = "\"";
    std::string piece;
    std::size_t used = 0; // units shown
    while (used < shown.size()) {
        // A lone surrogate stays one unit, escaped; only a whole pair joins.
        std::size_t next = used;
        const char32_t codePoint = System::Unicode::NextCodePoint(shown, next);
        piece.clear();
        if (codePoint == U'"' || codePoint == U'\\') {
            piece += '\\';
            piece += static_cast<char>(codePoint);
        } else if (showsAsNothing(codePoint)) {
            appendEscaped(piece, codePoint);
        } else {
            appendUtf8(piece, codePoint);
        }
        // Subtracting 1 leaves out the opening quote, so maxBytes counts only the shown content. A
        // piece that would pass it ends the loop and is never split: with maxBytes 4 and "aé€", a
        // (1 byte) and é (2 bytes) fit at 3, € (3 bytes) would make 6, so 2 of the 3 units show.
        if (out.size() - 1 + piece.size() > maxBytes) {
            break;
        }
        out += piece;
        used = next;
    }
    out += '"';
    // The check is against the full text, so a cut by either limit adds the suffix, such as "(cut,
    // 3 units, sha256 …)" in the example above; the digest covers the whole text, not only the
    // part shown.
    if (used < text.size()) {
        out += "(cut, " + std::to_string(text.size()) + " units, sha256 " + digestText(text) + ")";
    }
    return out;
}

} // namespace Halden::Qm::Standard::RegWriter
