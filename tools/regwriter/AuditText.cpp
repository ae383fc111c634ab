#include "AuditText.h"

#include <cstdio>

#include "System/String.h"
#include "system/Unicode.h"

namespace Halden::Qm::Standard::RegWriter {

namespace {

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

} // namespace

std::string QuotedName(std::u16string_view text, std::size_t maxUnits) {
    const std::u16string_view shown = System::String::CutAtCodePoint(text, maxUnits);
    std::string out = "\"";
    for (std::size_t i = 0; i < shown.size();) {
        // A lone surrogate stays one unit, escaped; only a whole pair joins.
        const char32_t codePoint = System::Unicode::NextCodePoint(shown, i);
        if (codePoint == U'"' || codePoint == U'\\') {
            out += '\\';
            out += static_cast<char>(codePoint);
        } else if (showsAsNothing(codePoint)) {
            appendEscaped(out, codePoint);
        } else {
            appendUtf8(out, codePoint);
        }
    }
    out += '"';
    if (shown.size() < text.size()) {
        out += "(cut, " + std::to_string(text.size()) + " units)";
    }
    return out;
}

} // namespace Halden::Qm::Standard::RegWriter
