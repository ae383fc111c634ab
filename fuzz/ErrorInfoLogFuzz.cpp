// The error-info log reader on any file content: it never crashes, never
// keeps a line over the limit or an empty one, and what it reads composes back
// into a content that reads the same. The content's units also serve as a
// message: its new line has the prefix, no line end and at most the
// message limit. A record on the content, which carries the lines over as
// bytes, composes exactly what adding the new line to the lines read and
// composing them gives.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "utility/ErrorInfoLog.h"

using namespace Halden::Qm::Standard::ErrorInfoLog;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view content(reinterpret_cast<const char*>(data), size);
    const auto lines = ParseLines(content);
    const std::u16string newLine = u"[02/29/24][23:59:59] new";
    const std::uint32_t maxLines = size > 0 ? data[size - 1] % 4 : 0;
    const auto record = ComposeRecord(content, 0, newLine, maxLines);
    if (record.has_value() != lines.has_value()) {
        __builtin_trap();
    }
    if (lines) {
        auto all = *lines;
        all.push_back(newLine);
        if (*record != ComposeContent(all, maxLines)) {
            __builtin_trap();
        }
    }
    if (!lines) {
        if (size == 0 || size > 2) {
            __builtin_trap(); // only a content of 1 or 2 bytes cannot be read
        }
        return 0;
    }
    for (const auto& line : *lines) {
        if (line.empty() || line.size() > kMaxLineLength) {
            __builtin_trap();
        }
    }
    // A record always has a line to write: no lines would compose to the mark
    // alone, which no record writes.
    if (!lines->empty()) {
        if (ParseLines(ComposeContent(*lines, 0)) != *lines) {
            __builtin_trap();
        }
        const auto window = ParseLines(ComposeContent(*lines, 1));
        if (!window || window->size() != (lines->size() > 1 ? lines->size() - 1 : 1)) {
            __builtin_trap();
        }
    }
    std::u16string message;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        message.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    }
    const std::u16string line = ComposeLine(message, LineTime{2024, 2, 29, 23, 59, 59});
    if (line.size() < kPrefixLength || line.size() > kPrefixLength + kMaxMessageLength ||
        line.find_first_of(u"\r\n") != std::u16string::npos) {
        __builtin_trap();
    }
    return 0;
}
