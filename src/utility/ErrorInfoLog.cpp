/*
 * Reads and builds a log held as UTF-16LE text: a two-byte mark, then lines each ended by CR LF.
 * ParseLines decodes stored bytes into lines and ComposeContent encodes a list of lines back,
 * while ComposeRecord works on the stored bytes directly, appending one new line and dropping the
 * oldest at the line limit. ComposeLine formats the timestamped line to append, and CutAtCodePoint
 * keeps each length cut from splitting a surrogate pair.
 */
#include "utility/ErrorInfoLog.h"

#include <algorithm>
#include <cstring>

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

// Keeps the value modulo 100, made non-negative: 2024 becomes "24" and -3 becomes "97".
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

constexpr std::string_view kLineEndBytes("\r\0\n\0", 4);
constexpr std::size_t kNone = std::string_view::npos;

char16_t unitAt(std::string_view bytes, std::size_t at) {
    return static_cast<char16_t>(static_cast<unsigned char>(bytes[at]) |
                                 (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

// The next CR LF of UTF-16LE bytes (an even count) at an even offset from
// from (even) on, or kNone. Looks for the LF's low byte, which is rare in
// other units, so long lines are passed at the speed of memchr.
std::size_t findLineEnd(std::string_view bytes, std::size_t from) {
    // Starting two bytes on keeps the CR at or after from, and searching all but the last byte
    // keeps lf + 1 in range. For bytes 'A' 0 CR 0 LF 0 from 0, the LF is found at 4 and 2 is
    // returned.
    std::size_t at = from + 2;
    while (at + 2 <= bytes.size()) {
        const void* hit = std::memchr(bytes.data() + at, '\n', bytes.size() - at - 1);
        if (hit == nullptr) {
            return kNone;
        }
        const auto lf = static_cast<std::size_t>(static_cast<const char*>(hit) - bytes.data());
        // An LF byte at an odd offset is the high byte of some unit, so the search goes on past
        // it.
        if (lf % 2 == 0 && bytes[lf + 1] == '\0' && bytes[lf - 2] == '\r' && bytes[lf - 1] == '\0') {
            return lf - 2;
        }
        at = lf + 1;
    }
    return kNone;
}

// Calls visit(start, end) with the bytes of each line of UTF-16LE bytes (an
// even count) before its CR LF, in order, as ParseLines finds them: empty
// lines skipped, text after the last CR LF dropped. Stops when visit returns
// false.
template <typename Visit> void forEachLine(std::string_view bytes, Visit visit) {
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t end = findLineEnd(bytes, start);
        if (end == kNone) {
            return;
        }
        // An empty line (end equal to start) is passed over without a call, so it counts toward
        // nothing.
        if (end > start && !visit(start, end)) {
            return;
        }
        start = end + kLineEndBytes.size();
    }
}

} // namespace

// With maxUnits 3 and text a, b, then a surrogate pair, the cut would split the pair, so only a
// and b are returned.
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

// Empty content gives no lines, and 1 or 2 bytes give nullopt. Otherwise the first two bytes are
// skipped unchecked as the mark, each nonempty line is cut to kMaxLineLength, and text after the
// last CR LF is lost.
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

// offset is taken as the byte position of content in the file: at 0, content starts with the mark;
// otherwise an odd offset drops one byte to regain unit alignment, and the partial line before the
// first CR LF is dropped. Returns nullopt for one or two bytes at the start.
std::optional<std::string> ComposeRecord(std::string_view content, std::uint64_t offset,
                                         std::u16string_view newLine, std::uint32_t maxLines) {
    if (offset == 0 && (content.size() == 1 || content.size() == 2)) {
        return std::nullopt;
    }
    if (offset == 0) {
        content.remove_prefix(std::min<std::size_t>(content.size(), 2));
    } else if (offset % 2 != 0 && !content.empty()) {
        content.remove_prefix(1);
    }
    // An odd last byte is a unit with a high byte 0 (an abnormal file only).
    std::string padded;
    if (content.size() % 2 != 0) {
        padded.reserve(content.size() + 1);
        padded.append(content).push_back('\0');
        content = padded;
    }
    if (offset != 0) {
        const std::size_t end = findLineEnd(content, 0);
        content.remove_prefix(end == kNone ? content.size() : end + kLineEndBytes.size());
    }
    bool dropOldest = false;
    // maxLines 0 means no limit. With maxLines 3 and three stored lines, counting stops at 3, the
    // oldest line is dropped, and the result holds three lines including the new one.
    if (maxLines != 0) {
        std::uint32_t count = 0;
        forEachLine(content, [&](std::size_t, std::size_t) { return ++count < maxLines; });
        dropOldest = count >= maxLines;
    }
    std::string bytes;
    bytes.reserve(2 + content.size() + 2 * (newLine.size() + kLineEnd.size()));
    bytes += "\xFF\xFE";
    // Lines that need no change go on as they are, a stretch at a time.
    std::size_t runStart = 0;
    std::size_t runEnd = 0;
    // A run grows while each line starts where the previous one's CR LF ended and fits. A skipped
    // empty line or the dropped oldest line breaks contiguity, so the run so far is written and a
    // new one starts, which also removes empty lines.
    forEachLine(content, [&](std::size_t start, std::size_t end) {
        if (dropOldest) {
            dropOldest = false;
            return true;
        }
        const std::size_t units = (end - start) / 2;
        if (units <= kMaxLineLength && start == runEnd) {
            runEnd = end + kLineEndBytes.size();
            return true;
        }
        bytes.append(content.substr(runStart, runEnd - runStart));
        runStart = start;
        runEnd = end + kLineEndBytes.size();
        // An overlong line is written cut, with its own CR LF, and the run restarts after it.
        if (units > kMaxLineLength) {
            std::size_t kept = kMaxLineLength;
            if (isHighSurrogate(unitAt(content, start + 2 * (kept - 1))) &&
                isLowSurrogate(unitAt(content, start + 2 * kept))) {
                --kept;
            }
            bytes.append(content.substr(start, 2 * kept)).append(kLineEndBytes);
            runStart = runEnd;
        }
        return true;
    });
    bytes.append(content.substr(runStart, runEnd - runStart));
    // The new line is appended as given, with no cut.
    appendUnits(bytes, newLine);
    appendUnits(bytes, kLineEnd);
    return bytes;
}

// Builds "[MM/DD/YY][hh:mm:ss] " followed by the message up to its first NUL, cut to
// kMaxMessageLength, with CR and LF turned to spaces: month 3, day 7, year 2024, 9:05:00 give
// "[03/07/24][09:05:00] ".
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
    // Only the first line is left out when there are more than maxLines: with maxLines 3 and five
    // lines, four are written.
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
