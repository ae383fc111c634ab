#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The error-info log's file format, apart from any file: reading its lines
// from the file's bytes and composing the bytes of a new content. Standard
// library only, so the log reader can be fuzzed on its own.
//
// The file is UTF-16 little-endian: a two-byte mark (FF FE, written, never
// examined on reading), then lines, each followed by CR LF. A line is
// "[MM/DD/YY][HH:MM:SS] " and the message.
namespace Halden::Qm::Standard::ErrorInfoLog {

// Longest line kept when read, in UTF-16 units.
inline constexpr std::size_t kMaxLineLength = 4096;
// Longest message written into a new line, in UTF-16 units.
inline constexpr std::size_t kMaxMessageLength = 4066;
// Length of "[MM/DD/YY][HH:MM:SS] ".
inline constexpr std::size_t kPrefixLength = 21;

// A local date and time as the line's prefix shows it.
struct LineTime {
    int year = 2000;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// The lines of a log file's content, oldest first. An empty content holds no
// lines. Nothing for a content of 1 or 2 bytes: a file with nothing after its
// mark cannot be read. Text after the last CR LF is dropped, empty lines are
// skipped, a longer line is cut to kMaxLineLength units (a surrogate pair
// across the cut is dropped whole). An odd last byte is a unit of its own
// with a high byte 0. A NUL is a character like any other.
std::optional<std::vector<std::u16string>> ParseLines(std::string_view content);

// The new line for a message: every LF and then every CR of the message turned
// into a space, the message ended at its first NUL and cut to
// kMaxMessageLength units (a surrogate pair across the cut dropped whole),
// after the prefix of the time.
std::u16string ComposeLine(std::u16string_view message, const LineTime& time);

// The file content for lines: the mark, then each line and CR LF. When
// maxLines is not 0 and there are more lines than that, the oldest one line is
// left out (one at most, however many more there are).
std::string ComposeContent(const std::vector<std::u16string>& lines, std::uint32_t maxLines);

// What a record leaves in the file: the lines of content with newLine added
// last, composed as ComposeContent composes them (the oldest one line left
// out when maxLines is not 0 and they are more than maxLines). content is a
// log file's bytes when offset is 0, else its last bytes, which begin at
// offset in the file: units begin at even offsets of the file, and the first
// line, taken for cut, is dropped up to its CR LF. The lines carried over are
// copied as bytes, not decoded: a record costs about a copy of the file. As
// ParseLines, nothing for a whole content of 1 or 2 bytes.
std::optional<std::string> ComposeRecord(std::string_view content, std::uint64_t offset,
                                         std::u16string_view newLine, std::uint32_t maxLines);

// The longest start of text with at most maxUnits units that does not split a
// surrogate pair.
std::u16string_view CutAtCodePoint(std::u16string_view text, std::size_t maxUnits) noexcept;

} // namespace Halden::Qm::Standard::ErrorInfoLog
