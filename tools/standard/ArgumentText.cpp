/*
 * Checks that command-line arguments are well-formed UTF-8 and turns text into something fit for a
 * message. characterLength measures the one character at the front of a view, or gives 0 when the
 * bytes there form none. IsWellFormedUtf8 walks a whole view with it. ShownText uses it to copy
 * good characters and to escape every other byte one at a time. IllFormedArgument runs these over
 * argv, skipping the program name.
 */
#include "ArgumentText.h"

#include <cstdio>

namespace Halden::Qm::Standard::Cli {

namespace {

// Both ends are inclusive.
bool inRange(unsigned char byte, unsigned char low, unsigned char high) {
    return byte >= low && byte <= high;
}

// The length of the well-formed character at the start of text, 0 when the
// bytes there form none. The second byte's range excludes overlong forms,
// surrogates and code points above U+10FFFF.
std::size_t characterLength(std::string_view text) noexcept {
    const auto byte = [&](std::size_t index) { return static_cast<unsigned char>(text[index]); };
    const unsigned char lead = byte(0);
    // byte(0) is read without a size check, so callers pass only non-empty views.
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (inRange(lead, 0xC2, 0xDF)) {
        length = 2;
    } else if (inRange(lead, 0xE0, 0xEF)) {
        length = 3;
        // For example, after 0xE0 the second byte must lie in 0xA0..0xBF, so the overlong E0 80 80
        // gives 0; after 0xED it stops at 0x9F, which keeps out surrogates.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (inRange(lead, 0xF0, 0xF4)) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The size is checked before byte(1) is read, so a lead byte cut off at the end of the text
    // gives 0 and nothing past the view is touched.
    if (text.size() < length || !inRange(byte(1), low, high)) {
        return 0;
    }
    for (std::size_t index = 2; index < length; ++index) {
        if (!inRange(byte(index), 0x80, 0xBF)) {
            return 0;
        }
    }
    return length;
}

} // namespace

bool IsWellFormedUtf8(std::string_view text) noexcept {
    while (!text.empty()) {
        const std::size_t length = characterLength(text);
        if (length == 0) {
            return false;
        }
        text.remove_prefix(length);
    }
    return true;
}

std::string ShownText(std::string_view text) {
    std::string shown;
    while (!text.empty()) {
        const std::size_t length = characterLength(text);
        const auto lead = static_cast<unsigned char>(text.front());
        // For example, a newline gives "\x0A" and a lone 0xC0 gives "\xC0". Escaping advances by
        // one byte, so the byte after it is judged afresh.
        if (length == 0 || lead < 0x20 || lead == 0x7F) {
            char escaped[5];
            // Five bytes hold the backslash, x, two hex digits and the terminator.
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(lead));
            shown += escaped;
            text.remove_prefix(1);
        } else {
            shown.append(text.substr(0, length));
            text.remove_prefix(length);
        }
    }
    return shown;
}

std::optional<std::string> IllFormedArgument(int argc, const char* const* argv) {
    // Index 0 is the program's own name, so checking starts at 1 and message positions count from
    // there.
    for (int index = 1; index < argc; ++index) {
        if (!IsWellFormedUtf8(argv[index])) {
            return "argument " + std::to_string(index) + " '" + ShownText(argv[index]) +
                   "' is not well-formed UTF-8";
        }
    }
    return std::nullopt;
}

} // namespace Halden::Qm::Standard::Cli
