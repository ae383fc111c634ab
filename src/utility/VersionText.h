#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace Halden::Qm::Standard {

// How many bytes of the version file are read: enough for its 12 characters
// even when each one came as two bytes (a CR LF pair).
inline constexpr std::size_t kVersionBytesRead = 32;

// The version from the start of "version.txt", read as the C runtime reads a
// byte file in text mode and fgetws takes one line into 13 characters: at most
// 12 characters, fewer when a line end comes first (then kept, CR LF read as
// LF); each byte is one character of the same value; Ctrl-Z (0x1A) ends the
// file. The text ends at its first NUL, as a C string does. Nothing when not a
// character could be read (an empty file, or one that begins with Ctrl-Z).
inline std::optional<std::u16string> FirstVersionLine(std::string_view bytes) {
    constexpr std::size_t kMaxCharacters = 12;
    std::u16string line;
    for (std::size_t i = 0; i < bytes.size() && line.size() < kMaxCharacters; ++i) {
        auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte == 0x1A) {
            break;
        }
        if (byte == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            byte = '\n';
            ++i;
        }
        line.push_back(static_cast<char16_t>(byte));
        if (byte == '\n') {
            break;
        }
    }
    if (line.empty()) {
        return std::nullopt;
    }
    line.erase(std::min(line.find(u'\0'), line.size()));
    return line;
}

} // namespace Halden::Qm::Standard
