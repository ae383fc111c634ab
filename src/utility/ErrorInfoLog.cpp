#include "utility/ErrorInfoLog.h"

#include <algorithm>

namespace Halden::Qm::Standard::ErrorInfoLog {

namespace {

constexpr std::u16string_view kLineEnd = u"\r\n";

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The units of the bytes after the mark, little-endian.
std::u16string unitsOf(std::string_view bytes) {
    std::u16string text;
    text.reserve((bytes.size() + 1) / 2);
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        const auto low = static_cast<unsigned char>(bytes[i]);
        const auto high = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0U;
        text.push_back(static_cast<char16_t>(low | (high << 8)));
    }
    return text;
}

void appendTwoDigits(std::u16string& text, int value) {
    const int shown = ((value % 100) + 100) % 100;
    text.push_back(static_cast<char16_t>(u'0' + shown / 10));
    text.push_back(static_cast<char16_t>(u'0' + shown % 10));
}

void appendUnits(std::string& bytes, std::u16string_view text) {
    for (const char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
}

} // namespace

std::u16string_view CutAtCodePoint(std::u16string_view text, std::size_t maxUnits) noexcept {
    if (text.size() <= maxUnits) {
        return text;
    }
    std::size_t length = maxUnits;
    if (length > 0 && isHighSurrogate(text[length - 1]) && isLowSurrogate(text[length])) {
        --length;
    }
    return text.substr(0, length);
}

std::optional<std::vector<std::u16string>> ParseLines(std::string_view content) {
    std::vector<std::u16string> lines;
    if (content.empty()) {
        return lines;
    }
    if (content.size() <= 2) {
        return std::nullopt;
    }
    const std::u16string text = unitsOf(content.substr(2));
    const std::u16string_view view(text);
    std::size_t start = 0;
    while (start < view.size()) {
        const std::size_t end = view.find(kLineEnd, start);
        if (end == std::u16string_view::npos) {
            break;
        }
        if (end > start) {
            lines.emplace_back(CutAtCodePoint(view.substr(start, end - start), kMaxLineLength));
        }
        start = end + kLineEnd.size();
    }
    return lines;
}

std::u16string ComposeLine(std::u16string_view message, const LineTime& time) {
    std::u16string line;
    line.reserve(kPrefixLength + std::min(message.size(), kMaxMessageLength));
    line.push_back(u'[');
    appendTwoDigits(line, time.month);
    line.push_back(u'/');
    appendTwoDigits(line, time.day);
    line.push_back(u'/');
    appendTwoDigits(line, time.year);
    line += u"][";
    appendTwoDigits(line, time.hour);
    line.push_back(u':');
    appendTwoDigits(line, time.minute);
    line.push_back(u':');
    appendTwoDigits(line, time.second);
    line += u"] ";
    std::u16string_view text = message.substr(0, message.find(u'\0'));
    text = CutAtCodePoint(text, kMaxMessageLength);
    for (const char16_t unit : text) {
        line.push_back(unit == u'\n' || unit == u'\r' ? u' ' : unit);
    }
    return line;
}

std::string ComposeContent(const std::vector<std::u16string>& lines, std::uint32_t maxLines) {
    const std::size_t first = (maxLines != 0 && lines.size() > maxLines) ? 1 : 0;
    std::size_t size = 2;
    for (std::size_t i = first; i < lines.size(); ++i) {
        size += 2 * (lines[i].size() + kLineEnd.size());
    }
    std::string bytes;
    bytes.reserve(size);
    bytes += "\xFF\xFE";
    for (std::size_t i = first; i < lines.size(); ++i) {
        appendUnits(bytes, lines[i]);
        appendUnits(bytes, kLineEnd);
    }
    return bytes;
}

} // namespace Halden::Qm::Standard::ErrorInfoLog
